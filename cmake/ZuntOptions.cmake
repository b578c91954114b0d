# Build options shared by every target.

option(ZUNT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZUNT_BUILD_BENCH "Build the benchmarks in bench/" ON)
option(ZUNT_UI "Build the desktop runner, the UI and their tests" ON)
option(ZUNT_FUZZ "Build the fuzz targets (clang; every library gets coverage instrumentation)" OFF)

# The server origin is fixed at build time. Plain http is only accepted for a loopback origin.
set(ZUNT_SERVER_ORIGIN "https://parlivox.app" CACHE STRING "Origin of the Parlivox server")

set(ZUNT_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wimplicit-fallthrough
    -Wno-unused-parameter -Wno-missing-field-initializers)

if(ZUNT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZUNT_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# OpenSSL: EVP only.
add_compile_definitions(OPENSSL_API_COMPAT=30000 OPENSSL_NO_DEPRECATED GST_USE_UNSTABLE_API)

# Attaches the project's warnings to a target.
function(zunt_warnings target)
  target_compile_options(${target} PRIVATE ${ZUNT_WARNINGS})
endfunction()
