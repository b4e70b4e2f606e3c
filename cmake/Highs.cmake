# HiGHS, the LP solver of the master programmes, as the imported target
# highs::highs.
#
# The C++ library comes from the source distribution of the highspy package
# on PyPI, fetched with pip (or straight from PyPI when pip cannot), checked
# against a pinned hash and built once into a cache shared by every build
# folder and checkout of the machine: RAVLEN_DEPS_DIR, by default
# $XDG_CACHE_HOME/ravlen or ~/.cache/ravlen. A ThreadSanitizer build gets a
# HiGHS built with the sanitizer, so that races inside HiGHS are seen too.

set(RAVLEN_HIGHS_VERSION 1.15.1)
set(RAVLEN_HIGHS_SHA256 20ed2fbf1cb64bf3044ee6632364b7e2653d93e6901e2b19fd3d5df10702e8c5)

function(ravlen_default_deps_dir out)
  if(DEFINED ENV{RAVLEN_DEPS_DIR} AND NOT "$ENV{RAVLEN_DEPS_DIR}" STREQUAL "")
    set(dir "$ENV{RAVLEN_DEPS_DIR}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(dir "$ENV{XDG_CACHE_HOME}/ravlen")
  elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(dir "$ENV{HOME}/.cache/ravlen")
  else()
    set(dir "${PROJECT_SOURCE_DIR}/.deps")
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

ravlen_default_deps_dir(_ravlen_deps_default)
set(RAVLEN_DEPS_DIR "${_ravlen_deps_default}" CACHE PATH "Cache of the dependencies ravlen builds itself")

# The Python that fetches and configures: the build's own, else the
# project's virtual environment, else the first on PATH.
function(ravlen_highs_python out)
  if(Python_EXECUTABLE)
    set(python "${Python_EXECUTABLE}")
  elseif(DEFINED ENV{RAVLEN_VENV} AND EXISTS "$ENV{RAVLEN_VENV}/bin/python")
    set(python "$ENV{RAVLEN_VENV}/bin/python")
  elseif(EXISTS "${PROJECT_SOURCE_DIR}/.venv/bin/python")
    set(python "${PROJECT_SOURCE_DIR}/.venv/bin/python")
  else()
    find_program(python NAMES python3 python)
  endif()
  set(${out} "${python}" PARENT_SCOPE)
endfunction()

# Fetches the pinned source distribution into `archive` unless it is there.
function(ravlen_fetch_highs archive)
  if(EXISTS "${archive}")
    file(SHA256 "${archive}" have)
    if(have STREQUAL RAVLEN_HIGHS_SHA256)
      return()
    endif()
    file(REMOVE "${archive}")
  endif()
  get_filename_component(dir "${archive}" DIRECTORY)
  set(tmp "${dir}/download.tmp")
  file(REMOVE_RECURSE "${tmp}")
  file(MAKE_DIRECTORY "${tmp}")
  set(fetched OFF)
  ravlen_highs_python(python)
  if(python)
    message(STATUS "HiGHS: fetching highspy ${RAVLEN_HIGHS_VERSION} with pip")
    execute_process(
      COMMAND "${python}" -m pip download "highspy==${RAVLEN_HIGHS_VERSION}" --no-deps
              --no-binary :all: --no-build-isolation -q -d "${tmp}"
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(rc EQUAL 0 AND EXISTS "${tmp}/highspy-${RAVLEN_HIGHS_VERSION}.tar.gz")
      set(fetched ON)
    endif()
  endif()
  if(NOT fetched)
    message(STATUS "HiGHS: fetching highspy ${RAVLEN_HIGHS_VERSION} from PyPI")
    file(DOWNLOAD
      "https://files.pythonhosted.org/packages/source/h/highspy/highspy-${RAVLEN_HIGHS_VERSION}.tar.gz"
      "${tmp}/highspy-${RAVLEN_HIGHS_VERSION}.tar.gz"
      STATUS status TLS_VERIFY ON)
    list(GET status 0 code)
    if(NOT code EQUAL 0)
      list(GET status 1 text)
      message(FATAL_ERROR "HiGHS: the source distribution of highspy ${RAVLEN_HIGHS_VERSION} "
                          "could not be fetched (${text}); PyPI must be reachable")
    endif()
  endif()
  file(SHA256 "${tmp}/highspy-${RAVLEN_HIGHS_VERSION}.tar.gz" have)
  if(NOT have STREQUAL RAVLEN_HIGHS_SHA256)
    file(REMOVE_RECURSE "${tmp}")
    message(FATAL_ERROR "HiGHS: highspy-${RAVLEN_HIGHS_VERSION}.tar.gz has SHA-256 ${have}, "
                        "expected ${RAVLEN_HIGHS_SHA256}")
  endif()
  file(RENAME "${tmp}/highspy-${RAVLEN_HIGHS_VERSION}.tar.gz" "${archive}")
  file(REMOVE_RECURSE "${tmp}")
endfunction()

# Builds the static library of one flavour into `prefix` unless it is there.
# Everything is built in a scratch folder and moved in place at the end, so
# an interrupted build leaves nothing that looks finished.
function(ravlen_build_highs prefix flavour)
  if(EXISTS "${prefix}/done")
    return()
  endif()
  set(root "${RAVLEN_DEPS_DIR}/highs-${RAVLEN_HIGHS_VERSION}")
  set(archive "${root}/highspy-${RAVLEN_HIGHS_VERSION}.tar.gz")
  ravlen_fetch_highs("${archive}")
  set(scratch "${prefix}.tmp")
  file(REMOVE_RECURSE "${scratch}")
  file(MAKE_DIRECTORY "${scratch}")
  file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${scratch}")
  set(src "${scratch}/highspy-${RAVLEN_HIGHS_VERSION}")

  set(flags "-w")
  if(flavour STREQUAL "tsan")
    string(APPEND flags " -fsanitize=thread -fno-omit-frame-pointer -g")
  endif()
  ravlen_highs_python(python)
  # HiGHS's build of the Python package configures without the files the
  # source distribution leaves out; it wants pybind11 only to configure.
  execute_process(COMMAND "${python}" -c "import pybind11; print(pybind11.get_cmake_dir())"
                  OUTPUT_VARIABLE pybind11_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "HiGHS: its build needs pybind11 in ${python}")
  endif()
  include(ProcessorCount)
  ProcessorCount(jobs)
  if(jobs EQUAL 0)
    set(jobs 2)
  endif()
  message(STATUS "HiGHS: building ${RAVLEN_HIGHS_VERSION} (${flavour}) into ${prefix}")
  set(generator_args -G "${CMAKE_GENERATOR}")
  if(CMAKE_MAKE_PROGRAM)
    list(APPEND generator_args "-DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}")
  endif()
  if(CMAKE_C_COMPILER)
    list(APPEND generator_args "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${src}" -B "${scratch}/build" ${generator_args}
            "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON
            "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_C_FLAGS=${flags}"
            -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF -DZLIB=OFF
            -DHIPO_PYTHON=ON -DHIPO=OFF "-Dpybind11_DIR=${pybind11_dir}" "-DPython_EXECUTABLE=${python}"
    RESULT_VARIABLE rc OUTPUT_FILE "${scratch}/configure.log" ERROR_FILE "${scratch}/configure.log")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "HiGHS: configure failed, see ${scratch}/configure.log")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${scratch}/build" --target highs -j ${jobs}
    RESULT_VARIABLE rc OUTPUT_FILE "${scratch}/build.log" ERROR_FILE "${scratch}/build.log")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "HiGHS: build failed, see ${scratch}/build.log")
  endif()

  # Keep the headers and the library only.
  file(MAKE_DIRECTORY "${scratch}/out/include" "${scratch}/out/lib")
  file(COPY "${src}/highs/" DESTINATION "${scratch}/out/include" FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
  file(COPY "${scratch}/build/HConfig.h" DESTINATION "${scratch}/out/include")
  file(COPY "${scratch}/build/lib/libhighs.a" DESTINATION "${scratch}/out/lib")
  file(TOUCH "${scratch}/out/done")
  file(REMOVE_RECURSE "${prefix}")
  file(RENAME "${scratch}/out" "${prefix}")
  file(REMOVE_RECURSE "${scratch}")
endfunction()

if(RAVLEN_SANITIZE STREQUAL "thread")
  set(_ravlen_highs_flavour tsan)
else()
  set(_ravlen_highs_flavour release)
endif()
set(_ravlen_highs_prefix "${RAVLEN_DEPS_DIR}/highs-${RAVLEN_HIGHS_VERSION}/${_ravlen_highs_flavour}")
file(MAKE_DIRECTORY "${RAVLEN_DEPS_DIR}/highs-${RAVLEN_HIGHS_VERSION}")
# Build folders configured at once share the cache: one builds, the others wait.
file(LOCK "${RAVLEN_DEPS_DIR}/highs-${RAVLEN_HIGHS_VERSION}/lock" GUARD PROCESS TIMEOUT 3600)
ravlen_build_highs("${_ravlen_highs_prefix}" ${_ravlen_highs_flavour})
file(LOCK "${RAVLEN_DEPS_DIR}/highs-${RAVLEN_HIGHS_VERSION}/lock" RELEASE)

add_library(highs::highs STATIC IMPORTED GLOBAL)
set_target_properties(highs::highs PROPERTIES
  IMPORTED_LOCATION "${_ravlen_highs_prefix}/lib/libhighs.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_ravlen_highs_prefix}/include"
  INTERFACE_LINK_LIBRARIES Threads::Threads)
# Warnings of HiGHS's headers are not ours to fix.
set_target_properties(highs::highs PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
  "${_ravlen_highs_prefix}/include")
