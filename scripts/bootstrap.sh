#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the project need, and only those missing.
# A machine that already has everything finishes without touching apt.
#   scripts/bootstrap.sh          what `make run` and `make test` need
#   scripts/bootstrap.sh --fuzz   that and the fuzz build's compiler (clang-16 and its libFuzzer runtime)
set -euo pipefail

PACKAGES=(
    cmake g++ make pkg-config ninja-build mold clang-format python3
    libsdl2-dev libvulkan-dev glslang-tools mesa-vulkan-drivers vulkan-validationlayers
    xvfb xauth libx11-dev libxtst-dev
    libopenal-dev libasound2-dev libsndfile1-dev
    libcurl4-openssl-dev nlohmann-json3-dev zlib1g-dev libstb-dev libsodium-dev libarchive-dev libpng-dev
    libjpeg62-turbo-dev
    libcli11-dev libfmt-dev libicu-dev libnotify-dev
    libngtcp2-dev libngtcp2-crypto-gnutls-dev libnghttp3-dev libgnutls28-dev
    libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
    xfonts-base
    imagemagick xdotool
)

# Only `make fuzz` builds with clang: Debian's clang-16 is the oldest with a libFuzzer runtime package that compiles
# the whole client.
if [ "${1:-}" = "--fuzz" ]; then
    PACKAGES+=(clang-16 libclang-rt-16-dev)
fi

missing=()
for package in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    if [ "$status" != "installed" ]; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "bootstrap: installing ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
