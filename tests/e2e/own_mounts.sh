#!/usr/bin/env bash
# Runs a command in a mount namespace of its own, with its own /dev/shm
# and /run/lock as a container has them; exit 97 when they cannot be had.
exec unshare --mount --propagation private -- bash -c '
  for d in /dev/shm /run/lock; do
    [ -d "$d" ] || continue
    mount -t tmpfs tmpfs "$d" || exit 97
  done
  exec "$@"' own_mounts "$@"
