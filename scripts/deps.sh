#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent: does nothing when every package is already installed. With --fuzz also the
# fuzzing tool chain (make fuzz); other arguments are further package names.
set -euo pipefail
PKGS=(
  build-essential cmake ccache pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-serialport-dev qt6-svg-dev libqcustomplot-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 xvfb xauth
  # the desktop portal stand-in of the look tests runs on a private session bus
  dbus-daemon
  # OpenDocument and XLSX report exports are ZIP archives
  libzip-dev
  # report tests read PDF and XLSX files back, and every export format through the office suite
  poppler-utils unzip libreoffice-calc-nogui libreoffice-writer-nogui
  # Qt's own texts (message box buttons, file, print and page setup dialogs) in Russian
  qt6-translations-l10n
  # the package: icons, desktop file, AppStream and manual page checks, shlibdeps
  librsvg2-bin desktop-file-utils appstream groff-base dpkg-dev shared-mime-info
  # publishing and collecting readings: the MQTT client library, and the broker and its
  # command-line clients the tests start
  libmosquitto-dev mosquitto mosquitto-clients
  # the TLS test makes its certificate authority and the broker's certificate
  openssl
  # the package test asks the distribution's package checker about hardening
  lintian
)
# make fuzz: clang with its libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer runtimes
FUZZ_PKGS=(clang libclang-rt-14-dev)
if [ "${1:-}" = "--fuzz" ]; then
  PKGS+=("${FUZZ_PKGS[@]}")
  shift
fi
PKGS+=("$@")
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
