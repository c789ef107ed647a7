# Compiler settings shared by every target of the project.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # ccache caches files compiled with a precompiled header only with this sloppiness: it cannot
  # see the header's macros or time macros through the compiled form.
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros
      "${CCACHE_PROGRAM}")
endif()

add_compile_definitions(
  BOOST_ASIO_SEPARATE_COMPILATION
  BOOST_ASIO_NO_DEPRECATED
  BOOST_BEAST_SEPARATE_COMPILATION
  BOOST_JSON_NO_LIB
  BOOST_URL_NO_LIB
)

# Warnings as errors for our own code; third-party targets opt out with nerix_relax_warnings().
set(NERIX_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough -Werror)

if(NERIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(NERIX_TSAN)
  if(NERIX_SANITIZE)
    message(FATAL_ERROR "NERIX_TSAN and NERIX_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC warns that ThreadSanitizer does not model std::atomic_thread_fence, which Asio uses
    # beside its locks and atomics; with -Werror that warning would stop the build.
    add_compile_options(-Wno-tsan)
  endif()
endif()

# lld links the large debug binaries several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" NERIX_HAVE_LLD)
if(NERIX_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# A unity build compiles each source as an include of a batch file, so GCC takes every class
# there, coroutine frames with a lambda among them, for one defined in a header, and warns of its
# members whose types have no linkage. The builds without unity keep the warning.
set(NERIX_UNITY_WARNINGS
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:-Wno-subobject-linkage>)

function(nerix_target_defaults target)
  target_compile_options(${target} PRIVATE ${NERIX_WARNINGS} ${NERIX_UNITY_WARNINGS})
endfunction()
