"""Tower dumps read into the store of a tower-dump operation: the program
hands each action over as a request file (`run_request`)."""

from .actions import run_request

__all__ = ["run_request"]
