#!/usr/bin/env bash
# Mounts (mount DIR) or unmounts (unmount DIR) the 2 MiB tmpfs that the
# full-disk tests fill. Where mounting is refused (not root, no tmpfs) the
# folder stays an ordinary one and those tests skip, saying why.
set -u
action=$1
dir=$2
case "$action" in
  mount)
    mkdir -p "$dir"
    mountpoint -q "$dir" && umount "$dir"
    if mount -t tmpfs -o size=2m,mode=0777 tmpfs "$dir" 2>/dev/null; then
      # Tells the tests that this is the small file system, not the folder.
      : >"$dir/small-disk.mounted"
    else
      echo "small-disk: cannot mount a tmpfs at $dir; the full-disk tests will skip"
    fi
    ;;
  unmount)
    if mountpoint -q "$dir"; then umount "$dir"; fi
    ;;
  *)
    echo "usage: $0 mount|unmount DIR" >&2
    exit 2
    ;;
esac
exit 0
