#pragma once
// Binary-interface helpers shared by every library of the product.

// The product's exports are stdcall on 32-bit x86; elsewhere the platform's one convention.
#if defined(__i386__)
#define VT_STDCALL __attribute__((stdcall))
#else
#define VT_STDCALL
#endif

// Marks a function as exported from a library built with hidden visibility.
#define VT_EXPORT extern "C" __attribute__((visibility("default")))

// Size checks that hold only where the documented layout is the 32-bit one (records with pointers).
#if defined(__i386__)
#define VT_ASSERT_SIZE_32(type, size) static_assert(sizeof(type) == (size), #type " size")
#else
#define VT_ASSERT_SIZE_32(type, size) static_assert(true)
#endif
