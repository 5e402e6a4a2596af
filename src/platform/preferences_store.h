#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// A per-user key-value store of texts kept in a file. Reads come from memory; a change is
// visible to every later read at once and then written to the file.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // Obtains the store: loads it on the first call (one load per run, shared by concurrent
    // callers, who resume in the order they asked). Fails when the file cannot be read just
    // now; a failed load is forgotten, so the next call tries again. A file that can never be
    // used gives an empty store instead of a failure.
    virtual QCoro::Task<> load() = 0;

    // From memory; nothing before a completed load().
    virtual std::optional<QString> get(const QString& key) const = 0;
    // Change memory at once (after loading, when that has not happened yet), then rewrite the
    // file. Complete with true when the file was rewritten, false when writing it failed (the
    // change stays in memory for the rest of the run). Removing a key that is not stored
    // completes with true.
    virtual QCoro::Task<bool> set(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<bool> remove(const QString& key) = 0;
};
