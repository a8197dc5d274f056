# One place for the warning policy of every target.
function(orlune_apply_common_settings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror=switch -Wno-unused-parameter)
    target_compile_definitions(${target} PRIVATE QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_FOREACH)
endfunction()
