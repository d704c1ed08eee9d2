"""Reading WinZip AES members (compression method 99), which the standard zipfile
module refuses. Keys come from PBKDF2-HMAC-SHA1 over the password and the
member's salt; the data is AES in counter mode with a little-endian counter
starting at 1, authenticated by the first 10 bytes of an HMAC-SHA1.
"""

from __future__ import annotations

import bz2
import hashlib
import hmac
import io
import struct
import zipfile
import zlib

AES_METHOD = 99
_SALT_SIZES = {1: 8, 2: 12, 3: 16}
_KEY_SIZES = {1: 16, 2: 24, 3: 32}


class BadPassword(Exception):
    """The password does not open the member."""


class DamagedMember(Exception):
    """The member's data fails its authentication code."""


def aes_parameters(info: zipfile.ZipInfo) -> tuple[int, int] | None:
    """(strength, actual compression method) from the member's AES extra field."""
    extra = info.extra
    position = 0
    while position + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, position)
        if tag == 0x9901 and size >= 7 and position + 11 <= len(extra):
            strength = extra[position + 8]
            method = struct.unpack_from("<H", extra, position + 9)[0]
            return strength, method
        position += 4 + size
    return None


class _AesReader(io.RawIOBase):
    def __init__(self, source, data_offset: int, data_size: int, key: bytes, auth_key: bytes, method: int):
        # (Imported for an encrypted member only: about 5 ms of the start of every read that has none.)
        from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

        self._source = source
        self._position = data_offset
        self._remaining = data_size
        self._encryptor = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
        self._mac = hmac.new(auth_key, digestmod=hashlib.sha1)
        self._counter = 1
        self._keystream = b""
        self._inflater = zlib.decompressobj(-15) if method == 8 else bz2.BZ2Decompressor() if method == 12 else None
        self._out = b""
        self._done = False

    def readable(self) -> bool:
        return True

    def _decrypt(self, data: bytes) -> bytes:
        needed = len(data) - len(self._keystream)
        if needed > 0:
            blocks = (needed + 15) // 16
            counters = b"".join((self._counter + i).to_bytes(16, "little") for i in range(blocks))
            self._counter += blocks
            self._keystream += self._encryptor.update(counters)
        stream, self._keystream = self._keystream[: len(data)], self._keystream[len(data) :]
        return (
            bytes(a ^ b for a, b in zip(data, stream))
            if len(data) < 64
            else (int.from_bytes(data, "little") ^ int.from_bytes(stream, "little")).to_bytes(len(data), "little")
        )

    def _fill(self) -> None:
        while not self._out and not self._done:
            if self._remaining <= 0:
                self._source.seek(self._position)
                expected = self._source.read(10)
                if not hmac.compare_digest(self._mac.digest()[:10], expected):
                    raise DamagedMember("authentication code mismatch")
                if self._inflater is not None and hasattr(self._inflater, "flush"):
                    self._out = self._inflater.flush()
                self._done = True
                return
            self._source.seek(self._position)
            chunk = self._source.read(min(self._remaining, 1 << 20))
            if not chunk:
                raise DamagedMember("member data ends early")
            self._position += len(chunk)
            self._remaining -= len(chunk)
            self._mac.update(chunk)
            plain = self._decrypt(chunk)
            try:
                self._out = self._inflater.decompress(plain) if self._inflater is not None else plain
            except (zlib.error, OSError, ValueError) as error:
                raise DamagedMember(f"member data cannot be decompressed: {error}") from error

    def readinto(self, buffer) -> int:
        self._fill()
        size = min(len(buffer), len(self._out))
        buffer[:size] = self._out[:size]
        self._out = self._out[size:]
        return size


def open_aes_member(source, info: zipfile.ZipInfo, password: bytes) -> io.BufferedReader:
    """A reader of the member's plain bytes. `source` is the archive file, opened
    for binary reading and positioned freely by the reader."""
    parameters = aes_parameters(info)
    if parameters is None or parameters[0] not in _SALT_SIZES or parameters[1] not in (0, 8, 12):
        raise NotImplementedError("unsupported AES member")
    strength, method = parameters
    source.seek(info.header_offset)
    header = source.read(30)
    if len(header) < 30 or header[:4] != b"PK\x03\x04":
        raise DamagedMember("bad local header")
    name_length, extra_length = struct.unpack_from("<HH", header, 26)
    offset = info.header_offset + 30 + name_length + extra_length
    salt_size = _SALT_SIZES[strength]
    key_size = _KEY_SIZES[strength]
    source.seek(offset)
    salt = source.read(salt_size)
    verifier = source.read(2)
    derived = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 2 * key_size + 2)
    if derived[-2:] != verifier:
        raise BadPassword("bad password")
    data_size = info.compress_size - salt_size - 2 - 10
    if data_size < 0:
        raise DamagedMember("member too short")
    reader = _AesReader(
        source, offset + salt_size + 2, data_size, derived[:key_size], derived[key_size : 2 * key_size], method
    )
    return io.BufferedReader(reader, buffer_size=1 << 16)
