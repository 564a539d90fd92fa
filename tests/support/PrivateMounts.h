#pragma once

#include <QString>

#include <functional>

// Runs Body in a forked child inside a private mount namespace, so that it may mount read-only
// binds and small filesystems that vanish with it. Returns Body's text (empty: all went well),
// or why the child could not run it.
QString InPrivateMounts(const std::function<QString()>& Body);

// Moves the calling thread, for the rest of its life, into a private mount namespace: what it
// mounts then is seen by it alone and vanishes with the process. Other threads stay where they
// are. For a test that needs a mount in the thread of its event loop (a window's, say).
QString PrivateMountsForThisThread();

// Helpers for Body and for a thread in private mounts; each returns an error text, empty on
// success.
QString BindReadOnly(const QString& Dir);
// A tmpfs of Size bytes (with a suffix k, m, g), More options appended ("nr_inodes=2", say).
QString MountTmpfs(const QString& Dir, const QString& Size, const QString& More = {});
QString Unmount(const QString& Dir);
