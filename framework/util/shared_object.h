// Loading code from a file of the program folder (a module): the file is checked before the
// loader maps it, so that the damage a failed copy or update leaves (a file cut short, empty, no
// ELF file, or one of another class, byte order or machine) is refused with its reason instead
// of bringing the process down (the loader maps segments that run past the end of a cut file,
// and the first touch of such a page kills the process with SIGBUS). Neither function throws.
//
// What the check does not catch: a file whose loader structures were crafted to point outside
// its own image (a dynamic segment or a program-header table at an address outside every
// loadable segment, a string table outside the image) passes, and the loader then ends the
// process, as it would for any shared object. Whoever can write the program folder can replace
// the module anyway; the update checks every file it writes against the CRC of its list.
#pragma once

#include <string>

// Why the file open on fd cannot be mapped as a shared object into this process; empty when it
// can. Refused are: a file that is no regular file, empty, or no ELF file; an ELF file of another
// class, byte order, version or machine than the running program, or that is no shared object
// (ET_DYN); and one whose ELF header, program headers, loadable (PT_LOAD) segments or dynamic
// segment reach past the end of the file. Everything is read through fd, never by a name.
std::string shared_object_fault(int fd);

// Opens the file at path once, checks it with shared_object_fault and loads that very file
// through the held descriptor (dlopen of /proc/self/fd/<n>), so that the file checked is the
// file mapped even when the name comes to stand for another file meanwhile. flags are dlopen's;
// RTLD_NODELETE is always added. The handle, or null with the reason in error, starting with
// path ("<path>: is empty"). A loaded module stays loaded for the rest of the process, and so
// does its descriptor: the loader knows the module by the descriptor's name, and that name must
// not come to stand for another file that is loaded later.
//
// The check sees the file as it is when it is made: a file that is cut short while it is
// being mapped can still end the process.
void* load_shared_object(const std::string& path, int flags, std::string& error);
