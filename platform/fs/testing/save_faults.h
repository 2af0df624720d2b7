// Late disk failures in the second half of the whole-file save, for the tests of callers that
// must not lose a save to them: a flush or a rename failing with an errno a given number of
// times, and a flush held until the test releases it. Faults apply to the targets of one file
// name; every rename that goes ahead is recorded, so a test can tell which file reached the disk
// first. One SaveFaults at a time; it takes the seam for its lifetime.
#pragma once

#include <errno.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/path.h"

class SaveFaults {
public:
    SaveFaults() {
        {
            const std::lock_guard lock(State().mutex);
            State().ResetFaults();
        }
        plat::g_saveStepProbe.store(&Probe, std::memory_order_release);
    }
    ~SaveFaults() {
        plat::g_saveStepProbe.store(nullptr, std::memory_order_release);
        std::unique_lock lock(State().mutex);
        State().holdName.clear();
        State().changed.notify_all();
        // A finish still inside the probe must be out of it before the state goes.
        State().changed.wait(lock, [] { return State().inside == 0; });
    }
    SaveFaults(const SaveFaults&) = delete;
    SaveFaults& operator=(const SaveFaults&) = delete;

    // The next `times` steps of this kind on files named `name` fail with `error`; -1: all.
    void Fail(plat::SaveStep step, const std::string& name, int times, int error = EIO) {
        const std::lock_guard lock(State().mutex);
        Fault& fault = step == plat::SaveStep::Flush ? State().flush : State().rename;
        fault = {name, times, error};
    }
    // The next flush of a file named `name` waits until Release.
    void HoldFlush(const std::string& name) {
        const std::lock_guard lock(State().mutex);
        State().holdName = name;
        State().holding = false;
    }
    void Release() {
        const std::lock_guard lock(State().mutex);
        State().holdName.clear();
        State().changed.notify_all();
    }
    // True once a finish is waiting in the held flush.
    bool WaitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(State().mutex);
        return State().changed.wait_for(lock, limit, [] { return State().holding; });
    }
    // The file names of the renames that went ahead, in order.
    std::vector<std::string> Renamed() const {
        const std::lock_guard lock(State().mutex);
        return State().renamed;
    }

private:
    struct Fault {
        std::string name;
        int times = 0;
        int error = 0;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        Fault flush;
        Fault rename;
        std::string holdName;
        bool holding = false;
        int inside = 0;
        std::vector<std::string> renamed;

        void ResetFaults() {
            flush = {};
            rename = {};
            holdName.clear();
            holding = false;
            renamed.clear();
        }
    };
    static Shared& State() {
        static Shared shared;
        return shared;
    }

    static int Take(Fault& fault, std::string_view name) {
        if (fault.times == 0 || fault.name != name) {
            return 0;
        }
        if (fault.times > 0) {
            --fault.times;
        }
        return fault.error;
    }

    static int Probe(plat::SaveStep step, std::string_view target) {
        const size_t slash = target.rfind('/');
        const std::string name(slash == std::string_view::npos ? target : target.substr(slash + 1));
        Shared& s = State();
        std::unique_lock lock(s.mutex);
        ++s.inside;
        int error = 0;
        if (step == plat::SaveStep::Flush) {
            if (!s.holdName.empty() && s.holdName == name) {
                s.holding = true;
                s.changed.notify_all();
                s.changed.wait(lock, [&] { return s.holdName.empty(); });
                s.holding = false;
            }
            error = Take(s.flush, name);
        } else {
            error = Take(s.rename, name);
            if (error == 0) {
                s.renamed.push_back(name);
            }
        }
        --s.inside;
        s.changed.notify_all();
        return error;
    }
};
