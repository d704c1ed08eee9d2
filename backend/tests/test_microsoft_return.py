"""A Microsoft return (the subscriber report and three header-only messages)
parsed through the back end's command line, checked in the result and the
stores it wrote; and the birth dates the report writes."""

import pytest

import microsoft_return as m
from conftest import PARSE_FLAGS, parse_one_profile, run_bridge, store_rows, unread_reasons
from meta_return import zip_bytes
from zarvo_backend.parsers.microsoft.parser import birthdate_of


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    return parse_one_profile(m, tmp_path_factory.mktemp("microsoft"))


def test_the_account_with_its_sign_in_name_puid_and_aliases(parsed):
    result, profile = parsed["result"], parsed["profile"]
    assert result["ok"] is True and result["detected_provider"] == "microsoft" and unread_reasons(result) == {}
    assert profile["key"] == f"microsoft:{m.PUID}"
    assert profile["microsoft_account"] == {
        "sign_in_name": m.SIGN_IN_NAME,
        "puid": m.PUID,
        "country": "US",
        "language": "en-US",
        "birthdate": "1990-04-05",
        "birthdate_raw": m.BIRTHDATE_RAW,
    }
    assert profile["microsoft_aliases"] == m.ALIASES and profile["emails"] == [m.SIGN_IN_NAME, *m.ALIASES]
    assert profile["registration_date"] == "2015-06-07T08:09:10Z"
    assert store_rows(profile["ip_log_store"], "SELECT ip, kind, time FROM ip_logs ORDER BY time_sort") == [
        ("203.0.113.250", "registration", "2015-06-07T08:09:10Z"),
        ("203.0.113.200", "login", "2024-03-01T09:00:00Z"),
        ("2001:db8::200", "login", "2024-03-02T09:00:00Z"),
    ]


def test_header_messages_go_to_the_e_mail_store_with_their_relay_addresses(parsed):
    (group,) = parsed["result"]["email_evidence_groups"]
    assert group["provider"] == "microsoft" and group["email_evidence_store"]["count"] == len(m.MESSAGES)
    stored = store_rows(
        group["email_evidence_store"],
        "SELECT email_id, date_utc, public_ips, json_extract(payload, '$.all_ips') FROM emails ORDER BY date_utc",
    )
    assert stored == [
        ("microsoft:m1@mail.example", "2024-04-01T10:00:00", "20.1.0.101", '["20.1.0.101","10.1.2.3"]'),
        ("microsoft:m2@mail.example", "2024-04-02T16:30:00", "20.1.0.102", '["20.1.0.102","10.1.2.3"]'),
        ("microsoft:m3@mail.example", "2024-04-03T06:15:00", "20.1.0.103", '["20.1.0.103","10.1.2.3"]'),
    ]
    assert group["email_evidence"][0]["to"] == f"Frank <{m.SIGN_IN_NAME}>"


def test_a_report_as_a_header_over_its_values_and_a_broken_message(tmp_path):
    report = m.csv_bytes([["PUID", "Sign-in Name", "Country", "Birthdate"], [m.PUID, m.SIGN_IN_NAME, "CA", "unknown"]])
    path = tmp_path / "return.zip"
    path.write_bytes(
        zip_bytes(
            {
                "report.csv": report,
                "one.eml_hdr.eml": m.header_message(*m.MESSAGES[0]),
                "two.eml_hdr.eml": b"Received: from x\r\n" + b"\x00" * (2 << 20),
            }
        )
    )
    run = run_bridge([path, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    assert profile["microsoft_account"]["country"] == "CA"
    assert (profile["microsoft_account"]["birthdate"], profile["microsoft_account"]["birthdate_raw"]) == ("", "unknown")
    assert run.result["email_evidence_groups"][0]["email_evidence_store"]["count"] == 1
    assert "too large" in unread_reasons(run.result)[f"{path}!two.eml_hdr.eml"]


@pytest.mark.parametrize(
    "text, want",
    [
        ("1990-04-05", "1990-04-05"),
        ("04/05/1990", "1990-04-05"),
        ("5 April 1990", "1990-04-05"),
        ("April 5, 1990", "1990-04-05"),
        ("1990-04-05 00:00:00", "1990-04-05"),
        ("02/30/1990", ""),
        ("1990", ""),
    ],
)
def test_birthdates_read_as_dates_only_when_they_are_dates(text, want):
    assert birthdate_of(text) == want
