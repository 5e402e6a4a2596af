#pragma once

#include <memory>
#include <optional>

class InstanceLock;
class QWidget;

// One copy of the program per user: two copies on the same folder would analyse, announce and
// record every photo twice. The first start holds the lock in the application-data folder; a
// later start brings that copy's window to the front and ends. A run without an
// application-data folder has nothing to share and skips the check.
class SingleInstance {
public:
    // The status of a later start whose running copy does not answer.
    static constexpr int notAnsweringStatus = 1;
    static constexpr const char* notAnsweringMessage =
        "Zelbrin App is already running, but it does not answer. Close it, or end it in the task "
        "manager, and start again.";

    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Before anything else of the program starts (the window, the record, the speech engine).
    // Nothing when this copy runs on; otherwise the status the program ends with at once: 0 when
    // the running copy came to the front, notAnsweringStatus when it did not answer, after the
    // operator has been told.
    std::optional<int> claim();

    // The window to bring to the front when a later start asks for it.
    void bringToFrontOnRequest(QWidget* window);

private:
    std::unique_ptr<InstanceLock> m_lock;
};
