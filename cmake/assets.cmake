# The embedded interface: a host tool packs ui/dist (or, until the interface is built, the
# shell's placeholder page) into a generated source that halvek_shell links.
pkg_check_modules(PACKER_DEPS REQUIRED IMPORTED_TARGET libbrotlienc libcrypto)
add_executable(halvek_asset_packer ${CMAKE_SOURCE_DIR}/tools/asset_packer.cpp)
target_include_directories(halvek_asset_packer PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(halvek_asset_packer PRIVATE PkgConfig::PACKER_DEPS Threads::Threads)
set_target_properties(halvek_asset_packer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

# Packs every file under INPUT into NAME.cpp (in ${CMAKE_BINARY_DIR}/generated/assets, or the
# directory given as a fourth argument), which defines halvek::assets::NAME(); the source's path
# is returned in OUT_VAR.
function(halvek_pack_assets NAME INPUT OUT_VAR)
  set(out_dir ${CMAKE_BINARY_DIR}/generated/assets)
  if(ARGC GREATER 3)
    set(out_dir ${ARGV3})
  endif()
  # Re-globbed on every build, so files added to or removed from INPUT re-run the packer.
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${INPUT}/*)
  add_custom_command(
    OUTPUT ${out_dir}/${NAME}.cpp ${out_dir}/${NAME}.bin
    COMMAND halvek_asset_packer --input ${INPUT} --output ${out_dir} --name ${NAME}
    DEPENDS halvek_asset_packer ${inputs}
    COMMENT "Packing ${INPUT} into the asset table ${NAME}"
    VERBATIM)
  set(${OUT_VAR} ${out_dir}/${NAME}.cpp PARENT_SCOPE)
endfunction()

set(HALVEK_UI_DIST ${CMAKE_SOURCE_DIR}/ui/dist CACHE PATH "The built web interface that the binary embeds")
# Watched so that the first interface build switches the table over from the placeholder.
file(GLOB HALVEK_UI_DIST_TOP CONFIGURE_DEPENDS ${HALVEK_UI_DIST}/*)
if(EXISTS ${HALVEK_UI_DIST}/index.html)
  set(HALVEK_ASSET_INPUT ${HALVEK_UI_DIST})
else()
  set(HALVEK_ASSET_INPUT ${CMAKE_SOURCE_DIR}/src/platform/shell/placeholder)
  message(STATUS "ui/dist is not built: the window shows the shell's placeholder page")
endif()
halvek_pack_assets(embedded ${HALVEK_ASSET_INPUT} HALVEK_EMBEDDED_ASSETS)

# A library of its own, linked after halvek_core, because the context in halvek_core refers to it.
add_library(halvek_assets STATIC ${HALVEK_EMBEDDED_ASSETS})
target_include_directories(halvek_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(halvek_shell PUBLIC halvek_assets)
