# Apple builds, after project(): Objective-C++ for the glue that talks to
# AppKit and friends, and the property list each program carries inside its
# executable.

if(CMAKE_OSX_DEPLOYMENT_TARGET VERSION_LESS 12.0)
  # The code is held to what macOS 12's standard library offers (the oldest
  # macOS current Chrome runs on); below it nothing was ever tried.
  message(FATAL_ERROR "CMAKE_OSX_DEPLOYMENT_TARGET ${CMAKE_OSX_DEPLOYMENT_TARGET}: "
                      "the programs need macOS 12.0 or later")
endif()

# OBJCXX_STANDARD and OBJCXX_EXTENSIONS follow CXX_STANDARD and
# CXX_EXTENSIONS, so the .mm files are C++20 like the rest.
enable_language(OBJCXX)

# ARC: the glue holds Apple objects in C++ members and locals, and manual
# retain/release there is where leaks and over-releases would come from. The
# top-level warnings-as-errors options reach Objective-C++ too (add_compile_options
# applies to every language), and so does clang's default
# -Wunguarded-availability-new: a call to an API newer than the deployment
# target without an @available check fails the build.
add_compile_options("$<$<COMPILE_LANGUAGE:OBJCXX>:-fobjc-arc>")

# tandel_embed_info_plist(TARGET PLIST): a bare executable has no bundle, so
# its Info.plist lives in a section of its own (__TEXT,__info_plist), where
# NSBundle, codesign (the identifier) and TCC (the name in prompts) look for
# it. Written at link time, so the linker's own signature covers it.
function(tandel_embed_info_plist target plist)
  if(NOT EXISTS "${plist}")
    message(FATAL_ERROR "tandel_embed_info_plist(${target}): no such file: ${plist}")
  endif()
  target_link_options(${target} PRIVATE "LINKER:-sectcreate,__TEXT,__info_plist,${plist}")
  # A changed list relinks the program.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${plist}")
endfunction()
