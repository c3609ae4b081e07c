// The single-instance lock.
#pragma once

#include <QString>

namespace ruvaro::platform {

// One running copy per user: an flock on a lock file in $XDG_RUNTIME_DIR when
// that is the user's own folder and nobody else may write to it, otherwise in
// a private folder of the user's own (~/.cache/ruvaro). Only a regular file of
// the user's is taken as the lock. Held for the life of the object.
class SingleInstance {
public:
    // name: the lock file's base name.
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class State { Acquired, AlreadyRunning, Unavailable };
    // Tries to take the lock. Unavailable: no lock could be made; start anyway.
    State Acquire();
    const QString& LockPath() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};

}  // namespace ruvaro::platform
