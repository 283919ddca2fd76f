#!/usr/bin/env bash
# Rebuilds the editor's fonts in resources/fonts/ from pinned npm packages.
#
# Not part of the build: the generated files are committed, and this script
# records how they were made. Re-running it with the same package versions
# and fontTools version gives byte-identical files.
#
#   tools/fonts/prepare-fonts.sh
#
# Needs npm and Debian's python3-fonttools + python3-brotli (installed via
# apt-get if missing). Set PYTHON to use a different interpreter that has
# fontTools and brotli.
set -euo pipefail

ARCHIVO_PKG="@fontsource-variable/archivo"
ARCHIVO_VERSION="5.3.0"
ARCHIVO_INTEGRITY="sha512-HogK8FJelrD1o7TlZlkIVtHgc20bO5PZRWE7mUeUTdMN055alznQV6/00J00IBeu8FQAH4s3zW9UJNvKExXf+g=="

PLEX_PKG="@ibm/plex-mono"
PLEX_VERSION="2.5.0"
PLEX_INTEGRITY="sha512-STBJIPxPomOYPmBMO7z5TKPJUotAF9u3gAUumTqVgwgrAO+K4FRNh0MlhsoJjKhJKsMbBJR10/bk4inkj/wc1w=="

script_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo_root="$(cd "$script_dir/../.." && pwd)"
out_dir="$repo_root/resources/fonts"
PYTHON="${PYTHON:-/usr/bin/python3}"

have_python_deps() {
    [[ -x "$PYTHON" ]] && "$PYTHON" -c 'import fontTools, brotli' 2>/dev/null
}

as_root() {
    if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

if ! have_python_deps || ! command -v npm >/dev/null; then
    packages=(python3-fonttools python3-brotli)
    command -v npm >/dev/null || packages+=(npm)
    echo "Installing ${packages[*]} ..."
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}"
fi
have_python_deps || { echo "error: $PYTHON cannot import fontTools and brotli" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Fetch one package tarball, check it against the pinned integrity hash and
# unpack it into $work/<dest>.
fetch() {
    local package="$1" integrity="$2" dest="$3" tarball actual
    tarball="$(cd "$work" && npm pack --silent --cache "$work/npm-cache" "$package" | tail -n 1)"
    actual="sha512-$(openssl dgst -sha512 -binary "$work/$tarball" | base64 -w0)"
    if [[ "$actual" != "$integrity" ]]; then
        echo "error: $package integrity mismatch: $actual" >&2
        exit 1
    fi
    mkdir -p "$work/$dest"
    tar -xzf "$work/$tarball" -C "$work/$dest" --strip-components=1
}

fetch "$ARCHIVO_PKG@$ARCHIVO_VERSION" "$ARCHIVO_INTEGRITY" archivo
fetch "$PLEX_PKG@$PLEX_VERSION" "$PLEX_INTEGRITY" plex-mono

# The "wdth" files carry both the weight and the width axis. The package
# splits each face by script; the "latin" file is the one covering Latin-1
# and general punctuation, which is what the editor uses.
archivo_src="$work/archivo/files/archivo-latin-wdth-normal.woff2"
# WOFF (not WOFF2) so the unwrapped tables are the original bytes.
plex_src="$work/plex-mono/fonts/complete/woff"

"$PYTHON" "$script_dir/instance_fonts.py" "$archivo_src" "$plex_src" "$work/out"

# Licence texts, as shipped in the packages (line endings normalised to LF).
tr -d '\r' < "$work/archivo/LICENSE" > "$work/out/OFL-Archivo.txt"
tr -d '\r' < "$work/plex-mono/LICENSE.txt" > "$work/out/OFL-IBMPlexMono.txt"

mkdir -p "$out_dir"
for f in ArchivoExpanded-ExtraBold.ttf ArchivoExpanded-SemiBold.ttf \
         IBMPlexMono-Medium.ttf IBMPlexMono-Regular.ttf \
         OFL-Archivo.txt OFL-IBMPlexMono.txt; do
    install -m 0644 "$work/out/$f" "$out_dir/$f"
done

echo "Wrote to ${out_dir#"$repo_root"/}:"
(cd "$out_dir" && sha256sum ArchivoExpanded-*.ttf IBMPlexMono-*.ttf OFL-*.txt)
