"""Meta returns: Facebook, Instagram and WhatsApp records as Meta produces them."""

from .detect import looks_like_meta_page
from .parser import MetaReturnParser

__all__ = ["MetaReturnParser", "looks_like_meta_page"]
