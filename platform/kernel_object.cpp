/*
 * Keeps a process-wide set of live objects in which an object's address doubles as its handle.
 * Registering adds the address, lookup and close accept only addresses still in the set, and one
 * mutex guards each access.
 */
#include "platform/kernel_object.h"
#include <mutex>
#include <unordered_set>

namespace {
std::mutex s_lock;
// Built on first use, so a registration made during static initialisation finds a constructed set.
std::unordered_set<KernelObject*>& Table() {
    static std::unordered_set<KernelObject*> t;
    return t;
}
} // namespace

HANDLE RegisterKernelObject(KernelObject* obj) {
    if (!obj) return INVALID_HANDLE_VALUE;
    std::lock_guard<std::mutex> g(s_lock);
    Table().insert(obj);
    return obj;
}

KernelObject* LookupKernelObject(HANDLE h) {
    if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
    std::lock_guard<std::mutex> g(s_lock);
    // The handle is only compared, never dereferenced, so a stale pointer can be tested.
    auto it = Table().find(static_cast<KernelObject*>(h));
    return it == Table().end() ? nullptr : *it;
}

BOOL CloseRegisteredKernelObject(HANDLE h) {
    KernelObject* obj = nullptr;
    {
        std::lock_guard<std::mutex> g(s_lock);
        auto it = Table().find(static_cast<KernelObject*>(h));
        if (!h || h == INVALID_HANDLE_VALUE || it == Table().end()) return FALSE;
        obj = *it;
        Table().erase(it);
    }
    // Deleted after the lock is released: the mutex is not recursive, so a destructor that closes
    // another handle would otherwise deadlock.
    delete obj;
    return TRUE;
}

int KernelObjectCount() {
    std::lock_guard<std::mutex> g(s_lock);
    return static_cast<int>(Table().size());
}
