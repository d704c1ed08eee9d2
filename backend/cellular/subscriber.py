"""A carrier's subscriber report: "label, value" pairs (the title's and the
rows'), and a status history of dated reasons below them."""

from __future__ import annotations

from typing import Any

from zarvo_backend.profile import meaningful, snake
from zarvo_backend.parsers.columns import squash

from .cells import Cell, identifier
from .reports import Report

# Subscriber fields by the labels carriers give them.
FIELDS: dict[str, tuple[str, ...]] = {
    "name": ("name", "subscribername", "customername", "fullname", "username", "subscriber"),
    "business": ("business", "businessname", "companyname"),
    "dob": ("dob", "dateofbirth", "birthdate"),
    "photo_id_type": ("photoid", "photoidtype", "idtype"),
    "photo_id_number": ("photoidnumber", "idnumber"),
    "customer_since": ("customersince",),
    "account": ("account", "accountnumber", "ban", "accountno", "billingaccountnumber"),
    "account_status": ("accountstatus", "status", "linestatus"),
    "type": ("accounttype", "type", "servicetype"),
    "number_active": ("numberactive",),
    "number_assigned": ("numberassigned",),
    "activated": ("activated", "activationdate", "activedate", "effectivedate"),
    "disconnected": ("disconnected", "disconnectdate", "deactivationdate"),
    "service_start": ("servicestart", "servicestartdate"),
    "payment_type": ("paymenttype", "prepaidpostpaid", "billingtype"),
    "payment": ("payment", "paymentmethod"),
    "user_address": ("useraddress", "address", "serviceaddress", "subscriberaddress"),
    "billing_address": ("billingaddress", "billaddress"),
    "credit_address": ("creditaddress",),
    "email": ("email", "emailaddress"),
    "contact_name": ("contactname",),
    "contact_phone": ("contactphone", "contactnumber", "altphone", "alternatenumber"),
    "associated_numbers": ("associatednumbers", "othernumbers"),
    "sim": ("sim", "simnumber"),
    "make_model": ("makemodel", "device", "devicemodel", "handset", "equipment"),
    "ssn": ("ssn", "socialsecuritynumber"),
    "iccid": ("iccid",),
    "imei": ("imei",),
    "imsi": ("imsi",),
    "device_imsi": ("deviceimsi",),
    "mvno_partner": ("mvnopartner",),
    "mvno_status": ("mvnostatus",),
    "msisdn": ("msisdn", "phonenumber", "mobilenumber", "targetnumber", "number"),
}
_FIELD_OF = {spelling: key for key, spellings in FIELDS.items() for spelling in spellings}
_IDENTIFIERS = {
    "imei": "IMEI",
    "imsi": "IMSI",
    "iccid": "ICCID",
    "msisdn": "number",
    "device_imsi": "IMSI",
    "sim": "SIM",
    "account": "account",
}


def read_subscriber(report: Report, flags: list[str]) -> dict[str, Any]:
    """The subscriber a report names, with its `status_history`; identifiers
    kept in number cells come back as their digits (doubtful ones in `flags`)."""
    subscriber: dict[str, Any] = {}
    history: list[dict[str, str]] = []
    in_history = False

    def take(label: str, cell: Cell) -> None:
        key = _FIELD_OF.get(squash(label)) or snake(label)
        text = cell.text.strip()
        if not meaningful(text) or key in subscriber:
            return
        if key in _IDENTIFIERS:
            found = identifier(cell, _IDENTIFIERS[key])
            if found.flag:
                flags.append(found.flag)
            text = found.digits or text
        subscriber[key] = text

    for _, cells in report.rows:
        filled = [cell for cell in cells if cell.text]
        if not filled:
            continue
        if len(filled) == 1:
            in_history = "history" in filled[0].text.lower()
            continue
        if in_history:
            if squash(filled[0].text) == "date":
                continue
            history.append({"date": filled[0].text, "reason": " ".join(cell.text for cell in filled[1:])})
            continue
        take(filled[0].text.rstrip(":"), filled[1])
    if history:
        subscriber["status_history"] = history
    return subscriber
