# add_help_file(<target> <source> <output>): builds the help file <output>
# from its text source with helpbuild, as part of the target <target>.
function(add_help_file target source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND $<TARGET_FILE:helpbuild> ${source} ${output}
    DEPENDS helpbuild ${source}
    COMMENT "Building help file ${output}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
