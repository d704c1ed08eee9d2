"""Files encrypted with a password as OpenPGP messages (".gpg"), decrypted by
Debian's `gpg`.

The password reaches gpg on a pipe of its own, never on its command line or
in its environment; gpg runs with a private, temporary home folder (so the
user's keyrings and agent are never touched) and writes the plain file into
a private temporary folder given by the caller."""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
from typing import IO, BinaryIO, cast

EXTENSION = "gpg"


class DecryptError(Exception):
    """The password does not open the message, or it is not one gpg can read."""


def looks_encrypted(head: bytes) -> bool:
    """Whether the bytes open an OpenPGP message that a password decrypts: a
    symmetric-key session packet (tag 3), in the old or the new packet form;
    or the armoured text form."""
    if head.startswith(b"-----BEGIN PGP MESSAGE-----"):
        return True
    if not head:
        return False
    first = head[0]
    if first & 0x80 == 0:
        return False
    tag = first & 0x3F if first & 0x40 else (first >> 2) & 0x0F
    return tag == 3


def inner_name(name: str) -> str:
    """The plain file's name: the encrypted one without its ".gpg"."""
    return name[:-4] if name.lower().endswith(".gpg") else name


def _remove(path: str) -> None:
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def decrypt_to(stream: BinaryIO, password: bytes, target: str) -> None:
    """Decrypts the message read from `stream` into the new file `target`
    (mode 0600). Raises DecryptError when the password does not open it."""
    home = tempfile.mkdtemp(prefix="zarvodesk-gpg-")
    read_end, write_end = os.pipe()
    try:
        command = [
            "gpg",
            "--homedir",
            home,
            "--batch",
            "--no-tty",
            "--quiet",
            "--yes",
            "--pinentry-mode",
            "loopback",
            "--no-symkey-cache",
            "--passphrase-fd",
            str(read_end),
            "--output",
            target,
            "--decrypt",
            "-",
        ]
        process = subprocess.Popen(
            command,
            stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            pass_fds=(read_end,),
            umask=0o077,
        )
        os.close(read_end)
        read_end = -1
        with os.fdopen(write_end, "wb") as secret:
            write_end = -1
            secret.write(password + b"\n")
        feed = cast(IO[bytes], process.stdin)  # a pipe, as asked above
        try:
            while chunk := stream.read(1 << 20):
                feed.write(chunk)
            feed.close()
        except BrokenPipeError:
            pass  # gpg stopped reading: its exit status says why
        except BaseException:
            # The message could not be read whole: nothing gpg made of a part is kept.
            process.kill()
            process.wait()
            _remove(target)
            raise
        errors = process.stderr.read() if process.stderr else b""
        if process.wait() != 0:
            _remove(target)
            text = errors.decode("utf-8", "replace").lower()
            if "bad session key" in text or "decryption failed" in text:
                raise DecryptError("the password does not open it")
            raise DecryptError("it is not an OpenPGP message gpg can decrypt")
    finally:
        for end in (read_end, write_end):
            if end >= 0:
                os.close(end)
        # The agent gpg started for the private home ends with it.
        subprocess.run(
            ["gpgconf", "--homedir", home, "--kill", "all"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            check=False,
        )
        shutil.rmtree(home, ignore_errors=True)
