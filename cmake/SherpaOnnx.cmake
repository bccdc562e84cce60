# The speech runtime: sherpa-onnx's C API and ONNX Runtime, fetched by scripts/setup
# (scripts/fetch-sherpa-onnx) into a cache folder outside the source tree.
set(BRISKLET_SHERPA_VERSION 1.13.2)
if(DEFINED ENV{BRISKLET_SHERPA_DIR})
  set(_sherpa_default "$ENV{BRISKLET_SHERPA_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_sherpa_default "$ENV{XDG_CACHE_HOME}/brisklet/sherpa-onnx-${BRISKLET_SHERPA_VERSION}")
else()
  set(_sherpa_default "$ENV{HOME}/.cache/brisklet/sherpa-onnx-${BRISKLET_SHERPA_VERSION}")
endif()
set(BRISKLET_SHERPA_DIR "${_sherpa_default}" CACHE PATH "Folder holding the fetched sherpa-onnx runtime")

if(NOT EXISTS "${BRISKLET_SHERPA_DIR}/lib/libsherpa-onnx-c-api.so" OR
   NOT EXISTS "${BRISKLET_SHERPA_DIR}/include/sherpa-onnx/c-api/c-api.h")
  message(FATAL_ERROR "sherpa-onnx ${BRISKLET_SHERPA_VERSION} is missing from ${BRISKLET_SHERPA_DIR}: run scripts/setup")
endif()

add_library(sherpa_onnx::c_api SHARED IMPORTED GLOBAL)
set_target_properties(sherpa_onnx::c_api PROPERTIES
  IMPORTED_LOCATION "${BRISKLET_SHERPA_DIR}/lib/libsherpa-onnx-c-api.so"
  IMPORTED_NO_SONAME TRUE
  INTERFACE_INCLUDE_DIRECTORIES "${BRISKLET_SHERPA_DIR}/include")
# libsherpa-onnx-c-api.so finds libonnxruntime.so beside itself ($ORIGIN); the program
# finds both through its build-tree run path.
