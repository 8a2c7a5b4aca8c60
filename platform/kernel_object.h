// Kernel object handles: every HANDLE this layer hands out (files, find searches, mutexes, events)
// points at a KernelObject registered here, so CloseHandle can tell a live handle from garbage.
#pragma once
#include "platform/win32.h"

struct KernelObject {
    virtual ~KernelObject() = default;
};

// Registers a new object and returns its handle (the object is owned by the table from now on).
HANDLE RegisterKernelObject(KernelObject* obj);
// The object behind a live handle, or null for a closed or foreign handle.
KernelObject* LookupKernelObject(HANDLE h);
template <class T> T* LookupHandle(HANDLE h) {
    return dynamic_cast<T*>(LookupKernelObject(h));
}
// Unregisters and deletes the object; FALSE for a handle that is not live. CloseHandle calls it.
BOOL CloseRegisteredKernelObject(HANDLE h);
// Number of live handles (leak checks in tests).
int KernelObjectCount();
