#pragma once
// The "/?" help text of lumarine, shown through the console pager.
void show_help();
