"""Carriers' returns: call detail records with their cell sites, timing
advance and precision locations, cell-site lists and subscribers, read into
the carrier profiles the cellular map reads. The back end's provider registry
takes `carrier_parsers` from here."""

from .family import carrier_parsers

__all__ = ["carrier_parsers"]
