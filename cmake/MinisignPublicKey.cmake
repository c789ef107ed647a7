# Checks the updater's minisign public key at configure time.
#
# A minisign public-key file has two lines: an untrusted comment ("untrusted comment: minisign
# public key <ID>", the id in hexadecimal without leading zeros, so its length varies) and the key
# line, the base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key (56 characters). The
# setting may hold the base64 of the whole file, the file's text itself or the bare key line.
#
# Run as a script it checks NERIX_UPDATER_PUBKEY and prints the text to embed:
#   cmake -DNERIX_UPDATER_PUBKEY=<key> -P cmake/MinisignPublicKey.cmake

# Decodes canonical base64 `text` that holds a text file; `out_var` is empty when `text` is not
# such base64 (bad characters or padding, stray bits) or decodes to anything but printable
# characters, tabs and line ends.
function(_nerix_decode_base64_text text out_var)
  set(${out_var} "" PARENT_SCOPE)
  string(LENGTH "${text}" length)
  if(length EQUAL 0)
    return()
  endif()
  math(EXPR remainder "${length} % 4")
  if(NOT remainder EQUAL 0 OR NOT text MATCHES "^[A-Za-z0-9+/]+(=|==)?$")
    return()
  endif()
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(bits 0)
  set(bit_count 0)
  set(decoded "")
  math(EXPR last "${length} - 1")
  foreach(index RANGE 0 ${last})
    string(SUBSTRING "${text}" ${index} 1 character)
    if(character STREQUAL "=")
      break()
    endif()
    string(FIND "${alphabet}" "${character}" value)
    math(EXPR bits "(${bits} << 6) | ${value}")
    math(EXPR bit_count "${bit_count} + 6")
    if(bit_count GREATER_EQUAL 8)
      math(EXPR bit_count "${bit_count} - 8")
      math(EXPR byte "(${bits} >> ${bit_count}) & 255")
      math(EXPR bits "${bits} & ((1 << ${bit_count}) - 1)")
      # Text only; a semicolon would split the value into a CMake list.
      if(NOT (byte EQUAL 9 OR byte EQUAL 10 OR byte EQUAL 13 OR (byte GREATER_EQUAL 32 AND
              byte LESS_EQUAL 126)) OR byte EQUAL 59)
        return()
      endif()
      string(ASCII ${byte} decoded_character)
      string(APPEND decoded "${decoded_character}")
    endif()
  endforeach()
  if(NOT bits EQUAL 0)
    return()
  endif()
  set(${out_var} "${decoded}" PARENT_SCOPE)
endfunction()

# True in `out_var` when `line` is a minisign Ed25519 key line: 56 base64 characters whose first
# two bytes are "Ed" (so "RW" and then Q, R, S or T, depending on the id's first bits).
function(_nerix_is_minisign_key_line line out_var)
  string(LENGTH "${line}" length)
  if(length EQUAL 56 AND line MATCHES "^RW[QRST][A-Za-z0-9+/]+$")
    set(${out_var} TRUE PARENT_SCOPE)
  else()
    set(${out_var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The key line of a public-key file's text, or empty when the text is not such a file.
function(_nerix_minisign_file_key_line text out_var)
  set(${out_var} "" PARENT_SCOPE)
  string(STRIP "${text}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(FIND "${text}" "\n" line_end)
  if(line_end LESS 0)
    return()
  endif()
  string(SUBSTRING "${text}" 0 ${line_end} comment)
  math(EXPR key_start "${line_end} + 1")
  string(SUBSTRING "${text}" ${key_start} -1 rest)
  string(FIND "${rest}" "\n" key_end)
  string(SUBSTRING "${rest}" 0 ${key_end} key_line)
  string(STRIP "${key_line}" key_line)
  if(NOT comment MATCHES "^untrusted comment:")
    return()
  endif()
  _nerix_is_minisign_key_line("${key_line}" is_key_line)
  if(is_key_line)
    set(${out_var} "${key_line}" PARENT_SCOPE)
  endif()
endfunction()

# Checks `value` (any of the three forms, or empty for no key). On success `key_var` holds the
# text to compile in (the base64 file or the key line; the file's text is reduced to its key line,
# since a multi-line value cannot travel as a compile definition) and `error_var` is empty;
# otherwise `error_var` says what is wrong.
function(nerix_minisign_public_key value key_var error_var)
  set(${key_var} "" PARENT_SCOPE)
  set(${error_var} "" PARENT_SCOPE)
  string(STRIP "${value}" text)
  if(text STREQUAL "")
    return()
  endif()
  set(form_help "the base64 text of a minisign public-key file, the file's text or its key line")
  if(text MATCHES "^untrusted comment:")
    _nerix_minisign_file_key_line("${text}" key_line)
    if(key_line STREQUAL "")
      set(${error_var} "the public-key file's second line is not a minisign Ed25519 key"
          PARENT_SCOPE)
    else()
      set(${key_var} "${key_line}" PARENT_SCOPE)
    endif()
    return()
  endif()
  _nerix_is_minisign_key_line("${text}" is_key_line)
  if(is_key_line)
    set(${key_var} "${text}" PARENT_SCOPE)
    return()
  endif()
  _nerix_decode_base64_text("${text}" file_text)
  if(file_text STREQUAL "")
    set(${error_var} "it is not ${form_help}" PARENT_SCOPE)
    return()
  endif()
  _nerix_minisign_file_key_line("${file_text}" key_line)
  if(key_line STREQUAL "")
    set(${error_var} "its base64 does not hold a minisign public-key file (${form_help})"
        PARENT_SCOPE)
    return()
  endif()
  set(${key_var} "${text}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  nerix_minisign_public_key("${NERIX_UPDATER_PUBKEY}" key error)
  if(error)
    message(FATAL_ERROR "NERIX_UPDATER_PUBKEY: ${error}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${key}")
endif()
