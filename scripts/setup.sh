#!/usr/bin/env bash
# Installs every tool the build and the tests need on a Debian 12 machine (run as root).
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  cmake make gcc g++ googletest libgtest-dev libgmock-dev
  gcc-mingw-w64-i686 g++-mingw-w64-i686 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 xz-utils
  wine wine32:i386 fonts-wine xvfb xauth x11-utils imagemagick
  mscompress libmspack-dev
  clang lld libclang-rt-14-dev
  liblnk-utils libxml2-utils nsis locales
  osslsigncode openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine takes its ANSI code page from the Unix locale; the end-to-end suite runs its
# code-page-932 scenarios under ja_JP.UTF-8, which Debian does not generate by default.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
  sed -i 's/^# *\(ja_JP\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen
fi
