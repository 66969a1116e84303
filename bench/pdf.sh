#!/usr/bin/env bash
# Whole-program timings of `export pdf` on generated notes of 10 KB, 100 KB,
# 1 MB and 2 MiB holding every block kind with a PNG and a JPEG, each alone
# in a scratch vault (so opening the vault indexes only that note); the PDF
# goes to a host file. $1 is the bench build folder. Uses
# hyperfine when it is installed, else a small timer of its own.
set -euo pipefail
build="$1"
cli="$(cd "$build" && pwd)/apps/vellumtide-cli/vellumtide-cli"
vault="$(mktemp -d)"
trap 'rm -rf "$vault"' EXIT
python3 - "$vault" "$(dirname "$0")/../libs/pdf/bench/note-unit.md" <<'PY'
import struct, sys, zlib
root = sys.argv[1]
def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b) & 0xffffffff)
w, h = 320, 200
raw = b''.join(b'\0' + b''.join(bytes((x * 255 // (w - 1), y * 255 // (h - 1), 128, 64 + x * 191 // (w - 1))) for x in range(w)) for y in range(h))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b'')
import os
jw, jh = 256, 128
blocks = (jw // 8) * (jh // 8)
jpeg = (b'\xff\xd8\xff\xdb\x00\x43\x00' + b'\x01' * 64 + b'\xff\xc0\x00\x0b\x08' + struct.pack('>HH', jh, jw) +
        b'\x01\x01\x11\x00' + b'\xff\xc4\x00\x14\x00\x01' + b'\0' * 15 + b'\x00' + b'\xff\xc4\x00\x14\x10\x01' + b'\0' * 15 +
        b'\x00' + b'\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00' + b'\x00' * (2 * blocks // 8) + b'\xff\xd9')
unit = open(sys.argv[2], "rb").read()
for name, size in (('10k', 10000), ('100k', 100000), ('1m', 1000000), ('2m', 2097152)):
    note = b"---\ntitle: Benchmark\n---\n# Benchmark note\n\n![[pic.png]]\n\n![[photo.jpg]]\n\n"
    while len(note) + len(unit) <= size: note += unit
    note += b'x' * (size - len(note))
    os.makedirs(f'{root}/{name}')
    open(f'{root}/{name}/pic.png', 'wb').write(png)
    open(f'{root}/{name}/photo.jpg', 'wb').write(jpeg)
    open(f'{root}/{name}/note-{name}.md', 'wb').write(note)
PY
out="$(mktemp -d)"
trap 'rm -rf "$vault" "$out"' EXIT
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 2 --runs 10 \
    "$cli --vault $vault/10k export pdf note-10k.md --out $out/10k.pdf" \
    "$cli --vault $vault/100k export pdf note-100k.md --out $out/100k.pdf" \
    "$cli --vault $vault/1m export pdf note-1m.md --out $out/1m.pdf" \
    "$cli --vault $vault/2m export pdf note-2m.md --out $out/2m.pdf"
  exit 0
fi
for n in 10k 100k 1m 2m; do
  start=$(date +%s%N)
  "$cli" --vault "$vault/$n" export pdf "note-$n.md" --out "$out/$n.pdf" >/dev/null
  echo "export pdf note-$n.md: $(( ($(date +%s%N) - start) / 1000000 )) ms"
done
