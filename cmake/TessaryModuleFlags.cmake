# tessary_module_flags: the compile flags of everything compiled into a module (the platform, its
# XP shim, the modules' own sources, and the drawing reader in the Windows tree). Link it
# PRIVATE: the test programs that link those libraries keep exceptions for GoogleTest.
#   -fno-exceptions          nothing may throw through a COM boundary
#   -fno-threadsafe-statics  the guards would pull in the threading runtime, with calls newer
#                            than Windows XP
add_library(tessary_module_flags INTERFACE)
target_compile_options(tessary_module_flags INTERFACE
                       $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-threadsafe-statics>)
