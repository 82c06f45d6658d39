#!/bin/sh
# Makes a Debian 12 machine ready to build and test the tree (host and armhf).
# Idempotent: returns quickly when everything is already installed.
set -eu

HOST_PKGS="cmake g++ make pkg-config file zlib1g-dev libzip-dev libexpat1-dev \
 libjpeg62-turbo-dev libpng-dev libtiff-dev liblcms2-dev libfreetype-dev \
 libgtest-dev libgmock-dev libbenchmark-dev openjdk-17-jdk-headless"
ARM_PKGS="g++-arm-linux-gnueabihf qemu-user libc6:armhf libstdc++6:armhf \
 zlib1g-dev:armhf libzip-dev:armhf libexpat1-dev:armhf libjpeg62-turbo-dev:armhf \
 libpng-dev:armhf libtiff-dev:armhf liblcms2-dev:armhf libfreetype-dev:armhf \
 libgtest-dev:armhf libgmock-dev:armhf"
PEER_PKGS="mupdf-tools ghostscript ffmpeg x264 sox zip unzip \
 hyperfine imagemagick libjpeg-turbo-progs libtiff-tools liblcms2-utils icc-profiles-free \
 argyll fonts-dejavu-core clang libclang-rt-14-dev python3 python3-numpy python3-pil python3-cairo"
PEER_PKGS="$PEER_PKGS fonts-urw-base35 python3-fonttools"
PEER_PKGS="$PEER_PKGS libxml2-utils openssl"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=""
for p in $HOST_PKGS $ARM_PKGS $PEER_PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -n "$missing" ] || exit 0

if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    $SUDO dpkg --add-architecture armhf
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
