#!/bin/sh
# tools/install-deps as a user's machine meets it, with apt-get, dpkg-query
# and id replaced by fakes that write down what would be installed.
#
#   install_deps_test.sh SOURCE groups  each make target brings its own
#                                       packages and no more
#   install_deps_test.sh SOURCE units   a unit that an install enabled is
#                                       disabled again, one enabled before stays
#
# The units case needs root: it runs in a mount namespace of its own, over a
# scratch /etc/systemd; elsewhere it is skipped (status 77).
set -eu
script=$1/tools/install-deps
fakes=$(mktemp -d)
trap 'rm -rf "$fakes"' EXIT

cat >"$fakes/id" <<'EOF'
#!/bin/sh
echo 0
EOF
# dpkg-query -W -f='${Status}' PACKAGE: installed if named in $FAKE_INSTALLED.
cat >"$fakes/dpkg-query" <<'EOF'
#!/bin/sh
for p in $FAKE_INSTALLED; do
  [ "$p" = "$3" ] && echo "install ok installed" && exit 0
done
exit 1
EOF
# apt-get ... install ... --no-install-recommends PACKAGES: the packages are
# written down, and $FAKE_POSTINST runs as a package's postinst would.
cat >"$fakes/apt-get" <<'EOF'
#!/bin/sh
case " $* " in
  *" install "*)
    echo "${*##*--no-install-recommends }" | tr ' ' '\n' >>"$FAKE_LOG"
    [ -z "${FAKE_POSTINST:-}" ] || sh -c "$FAKE_POSTINST" ;;
esac
EOF
chmod +x "$fakes/id" "$fakes/dpkg-query" "$fakes/apt-get"
failures=0

# The packages a group would install, one a line, sorted; the installed ones
# are named in $2.
installs() {
  : >"$fakes/log"
  PATH="$fakes:$PATH" FAKE_INSTALLED=$2 FAKE_LOG="$fakes/log" "$script" $1 >/dev/null
  sort "$fakes/log" | grep -v '^$' || true
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# has WHAT LIST PACKAGES...: every one of them in the list.
has() {
  what=$1 list=$2
  shift 2
  for p in "$@"; do
    echo "$list" | grep -qx "$p" || fail "$what: $p not installed"
  done
}

# lacks WHAT LIST PACKAGES...: none of them in the list.
lacks() {
  what=$1 list=$2
  shift 2
  for p in "$@"; do
    echo "$list" | grep -qx "$p" && fail "$what: $p installed, which it does not need"
  done
  return 0
}

servers="pulseaudio pipewire pipewire-pulse wireplumber dbus-daemon"
for_tests="libgtest-dev libgmock-dev libvterm-dev ncurses-term strace"
others="clang libclang-rt-dev openssh-server lintian libbenchmark-dev"

groups() {
  # Building and running: the compiler, CMake, Ninja, pkg-config, make,
  # ncurses and the sound libraries' headers, and nothing else.
  build=$(installs "" "")
  [ "$build" = "$(printf '%s\n' g++ cmake libasound2-dev libncurses-dev libpulse-dev make \
                     ninja-build pkg-config | sort)" ] ||
    fail "make run on a machine without any of it installs:" $build

  # The tests, on a machine without a sound server: one kind, PulseAudio.
  tests=$(installs test "")
  has "make test without a sound server" "$tests" $for_tests g++ pulseaudio pulseaudio-utils
  lacks "make test without a sound server" "$tests" pipewire pipewire-pulse wireplumber $others
  # With PulseAudio there: that one, completed with its tools.
  tests=$(installs test "pulseaudio")
  has "make test beside PulseAudio" "$tests" pulseaudio-utils
  lacks "make test beside PulseAudio" "$tests" $servers $others
  # With PipeWire's PulseAudio server there: PipeWire's kind, no PulseAudio.
  tests=$(installs test "pipewire pipewire-pulse")
  has "make test beside PipeWire" "$tests" wireplumber dbus-daemon pulseaudio-utils
  lacks "make test beside PipeWire" "$tests" pulseaudio $others
  # Everything there: nothing to install, and apt-get is not even run.
  everything="$build $for_tests pulseaudio pulseaudio-utils"
  tests=$(installs test "$everything")
  [ -z "$tests" ] || fail "make test with everything installed installs:" $tests

  # CI's: both kinds of server.
  has "install-deps sound" "$(installs sound "")" $servers pulseaudio-utils
  # The other targets' own groups.
  fuzz=$(installs fuzz "$everything")
  [ "$fuzz" = "$(printf 'clang\nlibclang-rt-dev')" ] || fail "make fuzz installs:" $fuzz
  has "install-deps ssh" "$(installs ssh "$everything")" openssh-server openssh-client
  lacks "install-deps ssh" "$(installs ssh "$everything")" $servers clang
  has "install-deps package" "$(installs package "$everything")" lintian dpkg-dev
}

units() {
  if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null 2>&1; then
    echo "needs root and unshare, to lay a scratch /etc/systemd in a namespace of its own"
    exit 77
  fi
  unshare -m sh -eu -c '
    fakes=$1 script=$2
    mount -t tmpfs jivex-test /etc/systemd
    mkdir -p /etc/systemd/user/sockets.target.wants /etc/systemd/system/multi-user.target.wants
    # Enabled before: PipeWire socket in every session.
    ln -s /usr/lib/systemd/user/pipewire.socket /etc/systemd/user/sockets.target.wants/
    # The postinst of an install that enables a session server and a
    # service, as deb-systemd-helper does (the socket again among them).
    postinst="mkdir -p /etc/systemd/user/default.target.wants
      ln -sf /usr/lib/systemd/user/pulseaudio.service /etc/systemd/user/default.target.wants/
      ln -sf /usr/lib/systemd/user/pulseaudio.socket /etc/systemd/user/sockets.target.wants/
      ln -sf /usr/lib/systemd/user/pipewire.socket /etc/systemd/user/sockets.target.wants/
      ln -sf /lib/systemd/system/ssh.service /etc/systemd/system/multi-user.target.wants/"
    failures=0
    for round in installed failed; do
      fail=""
      [ $round = failed ] && fail="; exit 100"
      status=0
      PATH="$fakes:$PATH" FAKE_INSTALLED= FAKE_LOG=/dev/null FAKE_POSTINST="$postinst$fail" \
        "$script" test >/dev/null || status=$?
      if [ $round = installed ] && [ $status -ne 0 ] || [ $round = failed ] && [ $status -eq 0 ]; then
        echo "FAIL: after an install that $round, install-deps ended with $status"
        failures=$((failures + 1))
      fi
      enabled=$(find /etc/systemd -path "*.wants/*" | sed "s,.*/,," | sort | tr "\n" " ")
      if [ "$enabled" != "pipewire.socket " ]; then
        echo "FAIL: after an install that $round, enabled: $enabled(only pipewire.socket was before)"
        failures=$((failures + 1))
      fi
      if command -v systemctl >/dev/null 2>&1; then
        for unit in pulseaudio.service pulseaudio.socket; do
          state=$(systemctl --global is-enabled $unit 2>/dev/null || true)
          [ "$state" = disabled ] || { echo "FAIL: $unit is $state"; failures=$((failures + 1)); }
        done
        state=$(systemctl --global is-enabled pipewire.socket 2>/dev/null || true)
        [ "$state" = enabled ] || { echo "FAIL: pipewire.socket is $state"; failures=$((failures + 1)); }
      fi
    done
    exit $failures
  ' sh "$fakes" "$script" || failures=$?
}

$2
[ "$failures" -eq 0 ] || exit 1
echo "install-deps: $2: as promised"
