// The 17 host routines handed to every plug-in, in slot order.
#pragma once

#include "plugin_host/plugin_abi.h"

struct HostRoutines {
  nuvex_get_var_fn get_var;
  nuvex_set_var_fn set_var;
  nuvex_text_append_fn text_append;
  nuvex_text_free_fn text_free;
  nuvex_frame_at_level_fn frame_at_level;
  nuvex_find_command_index_fn find_command_index;
  nuvex_get_command_fn get_command;
  nuvex_tokenise_fn tokenise;
  nuvex_free_argv_fn free_argv;
  nuvex_set_result_fn set_result;
  nuvex_mem_alloc_fn mem_alloc;
  nuvex_mem_free_fn mem_free;
  nuvex_get_array_element_fn get_array_element;
  nuvex_set_array_element_fn set_array_element;
  nuvex_argv_append_fn argv_append;
  nuvex_unset_var_fn unset_var;
  nuvex_set_or_get_var_fn set_or_get_var;
};

const HostRoutines& host_routines();
