#!/bin/sh
# Unpacks PipeWire's ALSA plugin (Debian package pipewire-alsa, of the same
# version as the installed PipeWire) into DIR, without installing it:
# pipewire-alsa conflicts with pulseaudio, which the listening tests also
# need. Prints the folder holding the plugin.  Usage: fetch-pipewire-alsa.sh DIR
set -eu
dir=$1
version=$(dpkg-query -W -f='${Version}' libpipewire-0.3-0)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
plugins="$dir/usr/lib/$multiarch/alsa-lib"
if [ ! -f "$plugins/libasound_module_pcm_pipewire.so" ]; then
  mkdir -p "$dir"
  work=$(mktemp -d "$dir/.fetch-XXXXXX")
  # apt-get download writes into the current folder, as the _apt user
  # where it can.
  chmod 755 "$work"
  (cd "$work" && apt-get download -q "pipewire-alsa:$arch=$version" >/dev/null 2>&1)
  dpkg-deb -x "$work"/pipewire-alsa_*.deb "$work/root"
  mkdir -p "$plugins"
  for f in "$work/root/usr/lib/$multiarch/alsa-lib/"*.so; do
    cp "$f" "$plugins/.$(basename "$f").tmp"
    mv "$plugins/.$(basename "$f").tmp" "$plugins/$(basename "$f")"
  done
  rm -rf "$work"
fi
echo "$plugins"
