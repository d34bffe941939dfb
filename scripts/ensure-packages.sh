#!/usr/bin/env bash
# Installs whichever of the named Debian packages are missing: with apt-get
# when run as root, otherwise by printing the one command that would. A first
# argument --no-install-recommends is passed on to apt-get.
set -euo pipefail

options=()
if [[ "${1:-}" == --no-install-recommends ]]; then
  options+=("$1")
  shift
fi
missing=()
for package in "$@"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${options[@]}" "${missing[@]}"
else
  echo "These Debian packages are needed: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install -y ${options[*]} ${missing[*]}" >&2
  exit 1
fi
