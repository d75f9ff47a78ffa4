"""Where the problems come from: arguments, or the lines or the FASTA or FASTQ records of a file
or of standard input, gzipped or not; sequence files are told by their content.

Files are read as the problems are taken, a chunk at a time, so the first problem of a large file
runs while the rest is still unread and memory does not grow with the number of records. Errors
read the same as if the whole input had been read first: a broken gzip stream is reported before
text that is not UTF-8, and that before a FASTA file without its first header.
"""

from __future__ import annotations

import argparse
import codecs
import os
import struct
import sys
import zlib
from collections.abc import Iterable, Iterator
from itertools import chain, islice
from typing import IO, NamedTuple

from ._errors import UsageError

CHUNK = 1 << 16
GZIP_MAGIC = b"\x1f\x8b"
# The characters str.splitlines breaks at; a chunk ending in one ends its last line.
LINE_BREAKS = frozenset("\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029")
_TRUNCATED = "Compressed file ended before the end-of-stream marker was reached"


class Entry(NamedTuple):
    """One problem to solve: its targets, and the record's id and description when it is one
    record of a sequence file."""

    targets: list[str]
    id: str | None = None
    description: str | None = None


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


def _named(header: str) -> tuple[str, str]:
    """A header's id, its first word, and its description, the rest."""
    parts = header.strip().split(None, 1)
    return (parts[0], parts[1]) if len(parts) == 2 else ((parts or [""])[0], "")


def fasta_records(lines: Iterable[str]) -> Iterator[Entry]:
    """One entry per record, named by its header; ';' lines are comments.

    >>> records = fasta_records([">one x y", "AC", "G T", ";note", ">two", "TT", ">three"])
    >>> list(records)  # doctest: +NORMALIZE_WHITESPACE
    [Entry(targets=['ACGT'], id='one', description='x y'), Entry(targets=['TT'], id='two', description=''),
     Entry(targets=[''], id='three', description='')]
    """
    header: str | None = None
    pieces: list[str] = []
    for line in lines:
        if line.startswith(">"):
            if header is not None:
                yield Entry(["".join(pieces)], *_named(header))
            header, pieces = line[1:], []
        elif line.startswith(";"):
            continue
        elif header is None:
            raise UsageError("FASTA input must start with a '>' header line")
        else:
            pieces.append("".join(line.split()))
    if header is not None:
        yield Entry(["".join(pieces)], *_named(header))


def fastq_records(lines: Iterable[str]) -> Iterator[Entry]:
    """One entry per record: an '@' header, the sequence, a '+' line, then as many quality
    characters as the sequence has letters, each part on one line or more.

    >>> records = fastq_records(["@r1 lane 2", "ACGT", "+", "IIII", "@r2", "GG", "+r2", "II"])
    >>> list(records)  # doctest: +NORMALIZE_WHITESPACE
    [Entry(targets=['ACGT'], id='r1', description='lane 2'), Entry(targets=['GG'], id='r2', description='')]
    """
    records = iter(lines)
    number = 0
    for header in records:
        number += 1
        if not header.startswith("@"):
            raise UsageError(f"FASTQ record {number} must start with an '@' header line, not {header[:30]!r}")
        pieces: list[str] = []
        for line in records:
            if line.startswith("+"):
                break
            pieces.append("".join(line.split()))
        else:
            raise UsageError(f"FASTQ record {number} ends before its '+' line")
        sequence = "".join(pieces)
        quality = 0
        while quality < len(sequence):
            scores = next(records, None)
            if scores is None:
                raise UsageError(f"FASTQ record {number} ends before its quality line")
            quality += len(scores.strip())
        if quality != len(sequence):
            raise UsageError(
                f"FASTQ record {number} has {quality} quality characters for {len(sequence)} letters"
            )
        yield Entry([sequence], *_named(header[1:]))


# What a file holds, told by its first line (and the third, for FASTQ).
PLAIN, FASTA, FASTQ = "text", "FASTA", "FASTQ"


def sniff(lines: Iterator[str]) -> tuple[str, Iterator[str]]:
    """The kind of the input whose non-blank lines these are, and the same lines from the first.
    Only a first line that starts with '@' makes it read on (to the third), so that a stream of
    plain lines is not held back.

    >>> sniff(iter([">a", "AC"]))[0], sniff(iter(["@a", "AC", "+", "II"]))[0], sniff(iter(["@home"]))[0]
    ('FASTA', 'FASTQ', 'text')
    """
    head = list(islice(lines, 1))
    kind = PLAIN
    if head and head[0].startswith(">"):
        kind = FASTA
    elif head and head[0].startswith("@"):
        head += islice(lines, 2)
        if len(head) == 3 and head[2].startswith("+"):
            kind = FASTQ
    return kind, chain(head, lines)


def _records(source: Input, kind: str, lines: Iterator[str], keep_case: bool) -> Iterator[Entry]:
    records = fasta_records(lines) if kind == FASTA else fastq_records(lines)
    try:
        for entry in records:
            # Lower case marks repeats in many genomes: the letters are the same.
            yield entry if keep_case else entry._replace(targets=[t.upper() for t in entry.targets])
    except UsageError:
        source.drain()
        raise


def _entries(source: Input, fasta: bool, keep_case: bool) -> tuple[str, Iterator[Entry]]:
    """The kind of the input (FASTA when ``fasta`` says so, else told by its content) and its entries."""
    lines = source.lines()
    kind = FASTA
    if not fasta:
        kind, lines = sniff(lines)
    if kind == PLAIN:
        return kind, (Entry([line]) for line in lines)
    return kind, _records(source, kind, lines, keep_case)


def read_sequences(path: str, keep_case: bool = False) -> Iterator[Entry]:
    """The records of a FASTA or FASTQ file (gzipped or not), told by its content."""
    source = Input(path)
    kind, lines = sniff(source.lines())
    if kind == PLAIN:
        raise UsageError(f"{source.name} is neither FASTA (a '>' header first) nor FASTQ ('@' records)")
    return _records(source, kind, lines, keep_case)


def gather(args: argparse.Namespace) -> list[Entry] | Iterator[Entry]:
    """The problems the arguments ask for: a list when they are known at once, else an iterator
    over the files' records, one file after another, whose first record has been read (so that
    an input with none fails here).
    """
    paths: list[str] = list(args.file or [])
    if args.targets == ["-"]:
        if paths:
            raise UsageError("give targets or --file, not both")
        paths = ["-"]
    elif "-" in args.targets:
        raise UsageError("- reads the targets from standard input and cannot be mixed with other targets")
    sequences = False
    if not paths:
        if args.fasta:
            raise UsageError("--fasta needs --file PATH or -")
        if not args.targets:
            raise UsageError("no targets: give them as arguments, or use --file PATH or -")
        for target in args.targets:
            if os.path.isfile(target):
                raise UsageError(f"{target} is a file; to read the targets in it, give -f {target}")
        entries: Iterable[Entry] = [Entry([t]) for t in args.targets]
    elif args.targets and args.targets != ["-"]:
        raise UsageError("give targets or --file, not both")
    else:
        sequences, entries = _files(paths, args.fasta, args.keep_case)
        if args.each or (sequences and not args.together):
            return iter(entries)
    if args.each or (sequences and not args.together):
        return list(entries)
    # A FASTA record without sequence adds no target to the one problem.
    return [Entry([t for e in entries for t in e.targets if e.id is None or t])]


def _files(paths: list[str], fasta: bool, keep_case: bool) -> tuple[bool, Iterator[Entry]]:
    """Whether the files hold sequences, and their entries in turn. Each file is looked into
    first, so that files of different kinds are refused before anything runs."""
    if paths.count("-") > 1:
        raise UsageError("standard input can be read once: give -f - once")
    kinds: dict[str, list[str]] = {}
    parts: list[Iterator[Entry]] = []
    names = []
    for path in paths:
        source = Input(path)
        names.append(source.name)
        kind, records = _entries(source, fasta, keep_case)
        first = next(records, None)
        if first is not None:
            kinds.setdefault("lines" if kind == PLAIN else "sequences", []).append(source.name)
            parts.append(chain([first], records))
    if not parts:
        raise UsageError(f"no targets in {' or '.join(names)}")
    if len(kinds) > 1:
        raise UsageError(
            f"cannot read lines ({', '.join(kinds['lines'])}) and sequences "
            f"({', '.join(kinds['sequences'])}) as one input: give files of one kind"
        )
    return "sequences" in kinds, chain.from_iterable(parts)
