"""Where the problems come from: arguments, or the lines or FASTA records of a file or of standard
input, gzipped or not.

Files are read as the problems are taken, a chunk at a time, so the first problem of a large file
runs while the rest is still unread and memory does not grow with the number of records. Errors
read the same as if the whole input had been read first: a broken gzip stream is reported before
text that is not UTF-8, and that before a FASTA file without its first header.
"""

from __future__ import annotations

import argparse
import codecs
import struct
import sys
import zlib
from collections.abc import Iterable, Iterator
from itertools import chain
from typing import IO, NamedTuple

from ._errors import UsageError

CHUNK = 1 << 16
GZIP_MAGIC = b"\x1f\x8b"
# The characters str.splitlines breaks at; a chunk ending in one ends its last line.
LINE_BREAKS = frozenset("\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029")
_TRUNCATED = "Compressed file ended before the end-of-stream marker was reached"


class Entry(NamedTuple):
    """One problem to solve: its targets, and the FASTA record's name when it is one record."""

    targets: list[str]
    id: str | None = None


class _Bytes:
    """Bytes pulled from chunks on demand, for reading a gzip stream's headers and trailers."""

    def __init__(self, chunks: Iterator[bytes]) -> None:
        self.chunks = chunks
        self.held = b""

    def more(self) -> bool:
        chunk = next(self.chunks, b"")
        self.held += chunk
        return bool(chunk)

    def take(self, n: int, exact: bool = True) -> bytes:
        while len(self.held) < n and self.more():
            pass
        if exact and len(self.held) < n:
            raise EOFError(_TRUNCATED)
        data, self.held = self.held[:n], self.held[n:]
        return data

    def skip_past_nul(self) -> None:
        while True:
            at = self.held.find(b"\0")
            if at >= 0:
                self.held = self.held[at + 1 :]
                return
            self.held = b""
            if not self.more():
                return

    def rest(self) -> Iterator[bytes]:
        """What is held, then the chunks still to come."""
        if self.held:
            yield self.held
            self.held = b""
        yield from self.chunks


def _gunzip(chunks: Iterator[bytes]) -> Iterator[bytes]:
    """The members of a gzip stream, decompressed as they arrive; fails as ``gzip.decompress`` does."""
    source = _Bytes(chunks)
    while True:
        magic = source.take(2, exact=False)
        if not magic:
            return
        if magic != GZIP_MAGIC:
            raise gzip_error(f"Not a gzipped file ({magic!r})")
        method, flags = struct.unpack("<BBIxx", source.take(8))[:2]
        if method != 8:
            raise gzip_error("Unknown compression method")
        if flags & 4:  # an extra field
            source.take(struct.unpack("<H", source.take(2))[0])
        for flag in (8, 16):  # a file name, a comment
            if flags & flag:
                source.skip_past_nul()
        if flags & 2:  # the header's CRC
            source.take(2)
        inflate = zlib.decompressobj(wbits=-zlib.MAX_WBITS)
        crc = size = 0
        while not inflate.eof:
            data = source.take(len(source.held), exact=False) if source.held else next(source.chunks, b"")
            if not data:
                raise EOFError(_TRUNCATED)
            # A bounded output per step: a small chunk may inflate to a great deal.
            while data and not inflate.eof:
                out = inflate.decompress(data, CHUNK)
                data = inflate.unconsumed_tail
                crc, size = zlib.crc32(out, crc), size + len(out)
                if out:
                    yield out
        source.held = inflate.unused_data + source.held
        want_crc, want_size = struct.unpack("<II", source.take(8))
        if want_crc != crc:
            raise gzip_error("CRC check failed")
        if want_size != size & 0xFFFFFFFF:
            raise gzip_error("Incorrect length of data produced")
        while True:  # zeros may pad the end of a member
            source.held = source.held.lstrip(b"\0")
            if source.held or not source.more():
                break


def gzip_error(message: str) -> Exception:
    import gzip

    return gzip.BadGzipFile(message)


class Input:
    """The text of a file or of standard input (``-``) as its non-blank lines, read lazily."""

    def __init__(self, path: str, chunks: Iterator[bytes] | None = None) -> None:
        self.path = path
        self.name = "standard input" if path == "-" else path
        self._chunks = self._raw() if chunks is None else chunks
        self._texts = self._text(self._data())

    def _raw(self) -> Iterator[bytes]:
        try:
            stream: IO[bytes] = sys.stdin.buffer if self.path == "-" else open(self.path, "rb")
        except OSError as exc:
            raise self._unreadable(exc) from None
        try:
            while True:
                try:
                    # read1 hands over what a pipe has now instead of waiting for a full chunk.
                    chunk = stream.read1(CHUNK)  # type: ignore[attr-defined]
                except OSError as exc:
                    raise self._unreadable(exc) from None
                if not chunk:
                    return
                yield chunk
        finally:
            if stream is not sys.stdin.buffer:
                stream.close()

    def _unreadable(self, exc: OSError) -> UsageError:
        return UsageError(f"cannot read {self.path}: {exc.strerror or exc}")

    def _data(self) -> Iterator[bytes]:
        """The bytes, ungzipped when they start as gzip does."""
        first = b""
        for chunk in self._chunks:
            first += chunk
            if len(first) >= 2:
                break
        chunks = chain([first] if first else [], self._chunks)
        if first[:2] != GZIP_MAGIC:
            yield from chunks
            return
        try:
            yield from _gunzip(chunks)
        except (OSError, EOFError, zlib.error) as exc:
            raise UsageError(f"cannot read {self.name}: broken gzip data ({exc})") from None

    def _text(self, data: Iterator[bytes]) -> Iterator[str]:
        """UTF-8 text, a leading byte-order mark dropped, as ``bytes.decode("utf-8-sig")`` reads it."""
        decoder = codecs.getincrementaldecoder("utf-8")()
        fed = 0  # bytes given to the decoder so far, the mark excluded
        start = True
        for chunk in data:
            if start:
                # The mark may come split over the first chunks.
                while len(chunk) < 3 and chunk == codecs.BOM_UTF8[: len(chunk)]:
                    more = next(data, b"")
                    if not more:
                        break
                    chunk += more
                if chunk.startswith(codecs.BOM_UTF8):
                    chunk = chunk[3:]
                start = False
            held = len(decoder.getstate()[0])
            try:
                text = decoder.decode(chunk)
            except UnicodeDecodeError as exc:
                raise self._not_utf8(exc, fed - held, data) from None
            fed += len(chunk)
            if text:
                yield text
        held = len(decoder.getstate()[0])
        try:
            decoder.decode(b"", final=True)
        except UnicodeDecodeError as exc:
            raise self._not_utf8(exc, fed - held, data) from None

    def _not_utf8(self, exc: UnicodeDecodeError, offset: int, data: Iterator[bytes]) -> UsageError:
        # Reading on first lets a broken gzip stream further on report itself instead.
        for _ in data:
            pass
        return UsageError(f"cannot read {self.name}: not UTF-8 ({exc.reason} at byte {offset + exc.start})")

    def lines(self) -> Iterator[str]:
        """The lines that hold more than whitespace, split as ``str.splitlines`` splits."""
        held: list[str] = []
        for text in self._texts:
            parts = text.splitlines()
            ended = text[-1] in LINE_BREAKS
            if len(parts) == 1 and not ended:
                held.append(text)
                continue
            if held:
                # A line broken by a chunk's end; a "\r\n" so broken gives an empty line, skipped.
                parts[0] = "".join(held) + parts[0]
                held = []
            if not ended:
                held.append(parts.pop())
            yield from (line for line in parts if line.strip())
        last = "".join(held)
        if last.strip():
            yield last

    def drain(self) -> None:
        """Reads to the end, for any error that the whole input would report first."""
        for _ in self._texts:
            pass


def fasta_records(lines: Iterable[str]) -> Iterator[Entry]:
    """One entry per record, named by its header; ';' lines are comments.

    >>> list(fasta_records([">one x", "AC", "G T", ";note", ">two", "TT", ">three"]))
    [Entry(targets=['ACGT'], id='one x'), Entry(targets=['TT'], id='two'), Entry(targets=[''], id='three')]
    """
    name: str | None = None
    pieces: list[str] = []
    for line in lines:
        if line.startswith(">"):
            if name is not None:
                yield Entry(["".join(pieces)], name)
            name, pieces = line[1:].strip(), []
        elif line.startswith(";"):
            continue
        elif name is None:
            raise UsageError("FASTA input must start with a '>' header line")
        else:
            pieces.append("".join(line.split()))
    if name is not None:
        yield Entry(["".join(pieces)], name)


def _entries(source: Input, fasta: bool) -> Iterator[Entry]:
    if not fasta:
        yield from (Entry([line]) for line in source.lines())
        return
    try:
        yield from fasta_records(source.lines())
    except UsageError:
        source.drain()
        raise


def gather(args: argparse.Namespace) -> list[Entry] | Iterator[Entry]:
    """The problems the arguments ask for: a list when they are known at once, else an iterator
    over a file's records whose first record has been read (so that an input with none fails here).
    """
    path = args.file
    if args.targets == ["-"]:
        if path is not None:
            raise UsageError("give targets or --file, not both")
        path = "-"
    elif "-" in args.targets:
        raise UsageError("- reads the targets from standard input and cannot be mixed with other targets")
    if path is None:
        if args.fasta:
            raise UsageError("--fasta needs --file PATH or -")
        if not args.targets:
            raise UsageError("no targets: give them as arguments, or use --file PATH or -")
        entries: Iterable[Entry] = [Entry([t]) for t in args.targets]
    elif args.targets and args.targets != ["-"]:
        raise UsageError("give targets or --file, not both")
    else:
        source = Input(path)
        records = _entries(source, args.fasta)
        first = next(records, None)
        if first is None:
            raise UsageError(f"no targets in {source.name}")
        if args.each or (args.fasta and not args.together):
            return chain([first], records)
        entries = chain([first], records)
    if args.each or (args.fasta and not args.together):
        return list(entries)
    # A FASTA record without sequence adds no target to the one problem.
    return [Entry([t for e in entries for t in e.targets if e.id is None or t])]
