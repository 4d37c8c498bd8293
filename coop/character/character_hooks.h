// The hooks that make the game itself build player 1 as their chosen
// character: the chapter's character query, the make-character routine,
// the body-part, file-open and model queries, the story's own change of
// character, the skipped scenes, and the animations the played character
// has no data for. Placed by the co-op installer. Game thread.
#pragma once

struct Machine;

void chapter_character_hook(Machine* m);
void player_make_hook(Machine* m);
void player_body_part_hook(Machine* m);
void player_animation_hook(Machine* m);
void player_file_open_hook(Machine* m);
void story_character_change_hook(Machine* m);
void scene_skip_hook(Machine* m);
void scene_skip_log(Machine* m);
void player_model_getter_hook(Machine* m);
