#pragma once

#include <cstddef>
#include <string>

namespace ostrel::test
{

// Counts every heap call (operator new/delete in all their forms and the malloc
// family) made by the calling thread while armed. The replacements live in
// AllocationTrap.cpp and are linked into this program only.
class AllocationTrap
{
public:
    struct Counts
    {
        long allocations = 0;
        long frees = 0;
        std::size_t firstSize = 0;
        // Symbolised call stack of the first heap call seen, for the failure message.
        std::string firstStack;

        bool clean() const noexcept { return allocations == 0 && frees == 0; }
    };

    // Arms the calling thread; counts start from zero.
    static void arm() noexcept;
    // Disarms the calling thread and returns what it did while armed.
    static Counts disarm();

    // Arms for the lifetime of the object.
    struct Scope
    {
        Scope() noexcept { arm(); }
        ~Scope() { if (! done) disarm(); }
        Counts finish() { done = true; return disarm(); }
        bool done = false;
    };
};

} // namespace ostrel::test
