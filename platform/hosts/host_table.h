// The hosts of one kind (desktop, dialog) known to the program, and the one
// in use: found by name; a newer table of a name replaces the older one.
#pragma once
#include <cstring>
#include <string>
#include <vector>

template <typename Ops>
struct HostTable {
    std::vector<const Ops*> hosts;
    const Ops* current = nullptr;
    bool chosen = false;  // by Select, not by default

    const Ops* Find(const char* name) const {
        for (const Ops* host : hosts)
            if (name && std::strcmp(host->name, name) == 0) return host;
        return nullptr;
    }
    void Register(const Ops* host) {
        if (!host || !host->name) return;
        for (const Ops*& known : hosts) {
            if (std::strcmp(known->name, host->name) == 0) {
                if (current == known) current = host;
                known = host;
                return;
            }
        }
        hosts.push_back(host);
        if (!chosen) current = nullptr;  // the default may now be this host
    }
    // The first host with every capability in `caps` and none of those in
    // `without`; null when there is none such.
    const Ops* FindWith(unsigned caps, unsigned without = 0) const {
        for (const Ops* host : hosts)
            if ((host->caps & caps) == caps && (host->caps & without) == 0) return host;
        return nullptr;
    }
    // The names, in the order registered, as "headless, sdl".
    std::string Names() const {
        std::string names;
        for (const Ops* host : hosts) names += (names.empty() ? "" : ", ") + std::string(host->name);
        return names;
    }
    void ResetAll() const {
        for (const Ops* host : hosts)
            if (host->reset) host->reset();
    }
    bool Select(const char* name) {
        const Ops* host = Find(name);
        if (!host) return false;
        current = host;
        chosen = true;
        return true;
    }
};

// A display to show windows on: DISPLAY or WAYLAND_DISPLAY set and not empty.
bool HostDisplayPresent(void);

// The dialog hosts' reset slots (the desktop's registry calls it from HostResetAll).
void HostDialogResetAll(void);
