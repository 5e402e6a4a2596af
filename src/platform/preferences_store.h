#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// A per-user key-value store of texts kept in a file. Reads come from memory; a change is
// visible to every later read at once and then written to the file.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // Makes sure the store is loaded (one load per run, shared by concurrent callers). Fails
    // when the file cannot be parsed; a failed load is tried again by the next call.
    virtual QCoro::Task<> load() = 0;

    // The following require a completed load().
    virtual std::optional<QString> get(const QString& key) const = 0;
    // Complete with true when the file was rewritten, false when writing it failed (the change
    // stays in memory for the rest of the run).
    virtual QCoro::Task<bool> set(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<bool> remove(const QString& key) = 0;
};
