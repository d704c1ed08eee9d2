"""The provider registry: every family whose returns a parse offers its files
to, in the order they are asked. The registry names the families; a family
builds on the frame in `parsers` and never imports the registry back, so the
cellular package, which ships apart, stays below it."""

from __future__ import annotations

import os
import sys

from . import ProviderParser


def find_cellular_package() -> None:
    """Lets `import cellular` find the cellular package: the program names its
    folder (it ships beside the back end); from the source tree it lies
    beside this package already."""
    folder = os.environ.get("ZARVO_CELLULAR_DIR", "")
    if folder:
        parent = os.path.dirname(os.path.abspath(folder))
        if parent not in sys.path:
            sys.path.append(parent)


def _carrier_parsers() -> list[ProviderParser]:
    """The carriers' parsers, from the cellular package."""
    find_cellular_package()
    try:
        from cellular import carrier_parsers
    except ModuleNotFoundError as error:
        if error.name != "cellular":
            raise
        return []
    return carrier_parsers()


def registry() -> list[ProviderParser]:
    from .access.family import AccessControlParser
    from .apple.family import AppleParser
    from .batch_search.family import BatchSearchParser
    from .berla.family import BerlaParser
    from .discord.family import DiscordParser
    from .geofence.family import GeofenceParser
    from .google.family import GoogleParser
    from .life360.family import Life360Parser
    from .kick.family import KickParser
    from .lyft.family import LyftParser
    from .meta.family import MetaParser
    from .microsoft.family import MicrosoftParser
    from .mobile.family import MobileDeviceParser
    from .onstar.family import OnStarParser
    from .media.family import MediaFolderParser
    from .pinger.family import PingerParser
    from .plates.family import PlateReadsParser
    from .snapchat.family import SnapchatParser
    from .textnow.family import TextNowParser
    from .tiktok.family import TikTokParser
    from .usps.family import UspsParser
    from .x.family import XParser

    return [
        MetaParser(),
        GoogleParser(),
        AppleParser(),
        SnapchatParser(),
        DiscordParser(),
        TextNowParser(),
        PingerParser(),
        XParser(),
        TikTokParser(),
        KickParser(),
        MicrosoftParser(),
        LyftParser(),
        GeofenceParser(),
        PlateReadsParser(),
        UspsParser(),
        AccessControlParser(),
        BatchSearchParser(),
        OnStarParser(),
        Life360Parser(),
        BerlaParser(),
        *_carrier_parsers(),
        MobileDeviceParser(),
        MediaFolderParser(),
    ]
