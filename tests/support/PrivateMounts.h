#pragma once

#include <QString>

#include <functional>

// Runs Body in a forked child inside a private mount namespace, so that it may mount read-only
// binds and small filesystems that vanish with it. Returns Body's text (empty: all went well),
// or why the child could not run it.
QString InPrivateMounts(const std::function<QString()>& Body);

// Helpers for Body; each returns an error text, empty on success.
QString BindReadOnly(const QString& Dir);
QString MountTmpfs(const QString& Dir, const QString& Size);
