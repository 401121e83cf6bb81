// Global replacements of operator new/delete and of the C allocator that count
// what the armed thread asks of the heap. glibc's own entry points do the work,
// so memory from either side can be released by the other.

#include "AllocationTrap.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

// glibc's own allocator entry points, called directly so the replacements below reach the real
// heap instead of calling themselves.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
// Depth of the stack kept for the first heap event; deeper frames are cut off.
constexpr int maxFrames = 32;

// Plain thread-locals of the executable: static TLS, touching them never allocates.
thread_local bool armed = false;
// Set while a backtrace runs, so the heap use of backtrace itself is neither counted nor able to
// recurse into the recorder.
thread_local bool inHook = false;
thread_local long allocations = 0;
thread_local long frees = 0;
// Size asked by the first event, or zero when that event was a free.
thread_local std::size_t firstSize = 0;
thread_local void* firstFrames[maxFrames];
thread_local int firstFrameCount = 0;

// Records size and stack only when the event just counted is the first since arming, so the report
// names where heap use began.
void noteFirst (std::size_t size) noexcept
{
    if (allocations + frees != 1 || inHook)
        return;
    inHook = true;
    firstSize = size;
    firstFrameCount = backtrace (firstFrames, maxFrames);
    inHook = false;
}

inline void noteAllocation (std::size_t size) noexcept
{
    if (! armed || inHook)
        return;
    ++allocations;
    noteFirst (size);
}

inline void noteFree (const void* p) noexcept
{
    // Freeing a null pointer does nothing, so it is not counted as heap use.
    if (p == nullptr || ! armed || inHook)
        return;
    ++frees;
    noteFirst (0);
}

void* allocateOrThrow (std::size_t size)
{
    noteAllocation (size);
    // A zero-size request becomes one byte so operator new still returns a distinct non-null
    // pointer, as the language requires.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    // The throwing forms report exhaustion by exception; the nothrow forms below return null
    // instead.
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t align)
{
    noteAllocation (size);
    if (void* p = __libc_memalign ((std::size_t) align, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    noteFree (p);
    __libc_free (p);
}

std::string symbolise (void* const* frames, int count)
{
    std::string text;
    // backtrace_symbols returns one heap block holding every string, released with a single free
    // at the end.
    char** names = backtrace_symbols (frames, count);
    for (int i = 0; i < count; ++i)
    {
        std::string line = names != nullptr ? names[i] : "?";
        // "module(mangled+offset) [address]": demangle the middle when possible.
        const auto open = line.find ('('), plus = line.find ('+', open);
        // Example: "lib.so(_ZN3foo3barEv+0x1a) [0x7f...]" becomes "lib.so(foo::bar()+0x1a)
        // [0x7f...]"; an empty name between the bracket and the plus is left as it is.
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1)
        {
            int status = -1;
            char* demangled = abi::__cxa_demangle (line.substr (open + 1, plus - open - 1).c_str(), nullptr, nullptr, &status);
            if (status == 0 && demangled != nullptr)
                line = line.substr (0, open + 1) + demangled + line.substr (plus);
            std::free (demangled);
        }
        text += "    " + line + "\n";
    }
    std::free (names);
    return text;
}
} // namespace

namespace ostrel::test
{
void AllocationTrap::arm() noexcept
{
    // The first backtrace loads the unwinder, which allocates: do it unarmed.
    void* warm[2];
    backtrace (warm, 2);

    // Counters are reset before arming so the reset itself is never counted.
    allocations = frees = 0;
    firstSize = 0;
    firstFrameCount = 0;
    armed = true;
}

AllocationTrap::Counts AllocationTrap::disarm()
{
    // Disarmed before symbolising, because building the report allocates and must not land in the
    // counts it returns.
    armed = false;
    Counts c;
    c.allocations = allocations;
    c.frees = frees;
    c.firstSize = firstSize;
    // No stack is built when nothing touched the heap while armed.
    if (firstFrameCount > 0)
        c.firstStack = symbolise (firstFrames, firstFrameCount);
    return c;
}
} // namespace ostrel::test

//==============================================================================
extern "C"
{
void* malloc (std::size_t size)
{
    noteAllocation (size);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    // Counted as the product of count and size, the bytes the call asks for.
    noteAllocation (count * size);
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    // realloc to zero with a live pointer counts as a free; every other call, including realloc of
    // a null pointer, counts as an allocation.
    if (p != nullptr && size == 0)
        noteFree (p);
    else
        noteAllocation (size);
    return __libc_realloc (p, size);
}

void free (void* p)
{
    release (p);
}

void* memalign (std::size_t align, std::size_t size)
{
    noteAllocation (size);
    return __libc_memalign (align, size);
}

void* aligned_alloc (std::size_t align, std::size_t size)
{
    noteAllocation (size);
    return __libc_memalign (align, size);
}

int posix_memalign (void** out, std::size_t align, std::size_t size)
{
    noteAllocation (size);
    // Alignment must be a power of two and at least a pointer's size: on 64-bit, 4 or 24 gives
    // EINVAL and leaves the output untouched.
    if (align < sizeof (void*) || (align & (align - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (align, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc (std::size_t size)
{
    noteAllocation (size);
    // Page-aligned block of the requested size.
    return __libc_memalign ((std::size_t) sysconf (_SC_PAGESIZE), size);
}

void* pvalloc (std::size_t size)
{
    noteAllocation (size);
    // Size is rounded up to whole pages: with 4096-byte pages, 5000 becomes 8192.
    const auto page = (std::size_t) sysconf (_SC_PAGESIZE);
    return __libc_memalign (page, (size + page - 1) / page * page);
}
}

//==============================================================================
void* operator new (std::size_t size)                                   { return allocateOrThrow (size); }
void* operator new[] (std::size_t size)                                 { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a)               { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)             { return allocateAlignedOrThrow (size, a); }

// Counted like the throwing form, but a failed allocation yields null rather than an exception.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation (size);
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation (size);
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    noteAllocation (size);
    return __libc_memalign ((std::size_t) a, size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    noteAllocation (size);
    return __libc_memalign ((std::size_t) a, size == 0 ? 1 : size);
}

// Each delete form ignores size and alignment and goes to the same release, since glibc's free
// takes both plain and aligned blocks.
void operator delete (void* p) noexcept                                          { release (p); }
void operator delete[] (void* p) noexcept                                        { release (p); }
void operator delete (void* p, std::size_t) noexcept                             { release (p); }
void operator delete[] (void* p, std::size_t) noexcept                           { release (p); }
void operator delete (void* p, std::align_val_t) noexcept                        { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                      { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept           { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept         { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept                   { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept                 { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
