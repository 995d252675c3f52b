# Embeds the setup's resources into an executable after it is linked:
#   ZIPRES 104 skin zip, RCDATA 105 language zip, RCDATA 106 domain tag,
#   RCDATA 107 address table, ICON 101, VERSION 1, SETTINGS 1.
# The zips are packed from staged copies of skin/ and language/ (data files only).

set(VEXMORA_RES_DIR ${PROJECT_BINARY_DIR}/resources)
set(VEXMORA_SKIN_ZIP ${VEXMORA_RES_DIR}/skin.zip)
set(VEXMORA_LANGUAGE_ZIP ${VEXMORA_RES_DIR}/language.zip)

function(vexmora_add_resource_zips)
  file(GLOB_RECURSE skin_files CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/skin/*.xml ${PROJECT_SOURCE_DIR}/skin/*.png)
  set(language_files
      ${PROJECT_SOURCE_DIR}/language/productInfo.ini
      ${PROJECT_SOURCE_DIR}/language/text.ini
      ${PROJECT_SOURCE_DIR}/language/language.ini)
  set(skin_stage ${VEXMORA_RES_DIR}/skin)
  set(language_stage ${VEXMORA_RES_DIR}/language)

  set(skin_copies)
  foreach(f IN LISTS skin_files)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/skin ${f})
    list(APPEND skin_copies COMMAND ${CMAKE_COMMAND} -E copy ${f} ${skin_stage}/${rel})
  endforeach()
  add_custom_command(
    OUTPUT ${VEXMORA_SKIN_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${skin_stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${skin_stage}
    ${skin_copies}
    COMMAND $<TARGET_FILE:vexmora-rc> zip ${skin_stage} ${VEXMORA_SKIN_ZIP}
    DEPENDS ${skin_files} vexmora-rc
    COMMENT "Packing the skin")
  add_custom_command(
    OUTPUT ${VEXMORA_LANGUAGE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${language_stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${language_stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${language_files} ${language_stage}
    COMMAND $<TARGET_FILE:vexmora-rc> zip ${language_stage} ${VEXMORA_LANGUAGE_ZIP}
    DEPENDS ${language_files} vexmora-rc
    COMMENT "Packing the language tables")
  add_custom_target(vexmora_resource_zips DEPENDS ${VEXMORA_SKIN_ZIP} ${VEXMORA_LANGUAGE_ZIP})
endfunction()

# Attaches the standard resources to `target` after every link. A change of any resource
# file relinks the target, so the attached data is never stale.
function(vexmora_embed_resources target)
  set(res ${PROJECT_SOURCE_DIR}/resources)
  set(files ${VEXMORA_SKIN_ZIP} ${VEXMORA_LANGUAGE_ZIP} ${res}/domain.txt ${res}/address.ini
            ${res}/icon.png ${res}/version.ini ${res}/settings.ini)
  add_dependencies(${target} vexmora_resource_zips vexmora-rc)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${files})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:vexmora-rc> attach $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>
            ZIPRES 104 ${VEXMORA_SKIN_ZIP}
            RCDATA 105 ${VEXMORA_LANGUAGE_ZIP}
            RCDATA 106 ${res}/domain.txt
            RCDATA 107 ${res}/address.ini
            ICON 101 ${res}/icon.png
            VERSION 1 ${res}/version.ini
            SETTINGS 1 ${res}/settings.ini
    VERBATIM)
endfunction()
