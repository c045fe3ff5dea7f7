# Platform additions: clocks, HTTP fetch with limits, engine information.
target_sources(zelmora_platform PRIVATE
  clock.h clock.cpp
  http_fetch.h http_fetch.cpp
  engine_info.h engine_info.cpp
)

# Engine information is gathered at build time from the Debian copyright
# files of the libraries the client ships with. The first entry is the
# engine itself. A package whose file is missing is left out with a warning.
set(ZELMORA_ENGINE_COMPONENTS
  "Qt Base=libqt6core6"
  "Qt Declarative=libqt6qml6"
  "Qt Quick 3D=libqt6quick3d6"
  "Qt Shader Tools=libqt6shadertools6"
  "QCoro=libqcoro6core0"
  "OpenSSL=libssl3"
  "libsodium=libsodium23"
  "DejaVu Fonts=fonts-dejavu-core"
  "double-conversion=libdouble-conversion3"
  "PCRE2=libpcre2-16-0"
  "zlib=zlib1g"
  "FreeType=libfreetype6"
  "HarfBuzz=libharfbuzz0b"
  "libpng=libpng16-16"
  "MD4C=libmd4c0"
  "ICU=libicu72"
  "BLAKE2=libb2-1"
  "Zstandard=libzstd1"
  CACHE STRING "Engine components for the licence pages: Name=debian-package;...")

add_library(zelmora_copyright STATIC copyright_file.h copyright_file.cpp)
target_include_directories(zelmora_copyright PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(zelmora_copyright PUBLIC Qt6::Core)

add_executable(zelmora-engine-info engine_info_gen.cpp)
target_link_libraries(zelmora-engine-info PRIVATE zelmora_copyright)

set(_engine_args)
set(_engine_deps)
foreach(_entry ${ZELMORA_ENGINE_COMPONENTS})
  string(FIND "${_entry}" "=" _eq)
  string(SUBSTRING "${_entry}" 0 ${_eq} _name)
  math(EXPR _pkg_at "${_eq} + 1")
  string(SUBSTRING "${_entry}" ${_pkg_at} -1 _pkg)
  set(_file /usr/share/doc/${_pkg}/copyright)
  if(EXISTS ${_file})
    list(APPEND _engine_args "${_name}=${_file}")
    list(APPEND _engine_deps ${_file})
  else()
    message(WARNING "Engine information: ${_file} not found, ${_name} left out")
  endif()
endforeach()

set(_engine_dir ${CMAKE_CURRENT_BINARY_DIR}/engine)
set(_engine_json ${_engine_dir}/engine_info.json)
file(MAKE_DIRECTORY ${_engine_dir})
add_custom_command(OUTPUT ${_engine_json}
  COMMAND zelmora-engine-info ${_engine_json} /usr/share/common-licenses Qt ${_engine_args}
  DEPENDS zelmora-engine-info ${_engine_deps}
  COMMENT "Gathering engine components and licences"
  VERBATIM)
set_source_files_properties(${_engine_json} PROPERTIES GENERATED TRUE)
qt_add_resources(zelmora_platform "zelmora_engine_info"
  PREFIX "/zelmora-engine"
  BASE ${_engine_dir}
  FILES ${_engine_json})
