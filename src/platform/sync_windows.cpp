#include <windows.h>

#include "platform/sync.h"

namespace tolvane::platform {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "the lock and condition variable are stored as one pointer each");

namespace {

SRWLOCK* srw(void*& slot) { return reinterpret_cast<SRWLOCK*>(&slot); }
CONDITION_VARIABLE* cond(void*& slot) { return reinterpret_cast<CONDITION_VARIABLE*>(&slot); }

}  // namespace

void Mutex::lock() { AcquireSRWLockExclusive(srw(lock_)); }

void Mutex::unlock() { ReleaseSRWLockExclusive(srw(lock_)); }

bool Mutex::try_lock() { return TryAcquireSRWLockExclusive(srw(lock_)) != 0; }

void ConditionVariable::wait(std::unique_lock<Mutex>& lock) {
  // With INFINITE the call only returns once woken (or spuriously); the
  // caller's predicate loop covers both.
  SleepConditionVariableSRW(cond(cv_), srw(lock.mutex()->lock_), INFINITE, 0);
}

void ConditionVariable::notify_one() { WakeConditionVariable(cond(cv_)); }

void ConditionVariable::notify_all() { WakeAllConditionVariable(cond(cv_)); }

}  // namespace tolvane::platform
