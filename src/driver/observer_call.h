// Calls of the caller's observers from inside a run: what they throw is kept, not let through.
#ifndef BANDREC_DRIVER_OBSERVER_CALL_H
#define BANDREC_DRIVER_OBSERVER_CALL_H

#include <exception>

// glibc cancels a thread by unwinding it with this exception, which must pass through.
#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace bandrec {

// What an observer threw that is no std::exception, as the run reports it.
class ForeignObserverFailure : public std::exception {
  public:
    // `what` names the observer; a literal, which outlives the failure.
    explicit ForeignObserverFailure(const char* what) : mWhat(what) {}
    const char* what() const noexcept override { return mWhat; }

  private:
    const char* mWhat;
};

// Calls `call`, the caller's observer, and answers what it threw, if anything: `foreign` names a
// throw of no std::exception. A thread's cancellation unwinds on. UBSan's null check is off here
// only: glibc's forced unwind has no object for the handler that names it to bind.
template <typename Call>
__attribute__((no_sanitize("null"))) std::exception_ptr callObserver(const Call& call,
                                                                     const char* foreign) {
    try {
        call();
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
        throw;
#endif
    } catch (const std::exception&) {
        return std::current_exception();
    } catch (...) {
        return std::make_exception_ptr(ForeignObserverFailure(foreign));
    }
    return nullptr;
}

}  // namespace bandrec

#endif  // BANDREC_DRIVER_OBSERVER_CALL_H
