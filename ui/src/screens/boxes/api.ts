// The core commands the box screens call.
import { invoke } from "../../bridge";

export const listBoxes = () => invoke("wallet_box_list");
export const createBox = (title: string, description: string) => invoke("wallet_box_create", { title, description });
export const saveBox = (id: string, title: string, description: string) => invoke("wallet_box_save", { id, title, description });
export const deleteBox = (id: string) => invoke("wallet_box_delete", { id });
// The core ignores the password; the page sends an empty one.
export const seedPhrase = (id: string) => invoke("wallet_box_seed_phrase", { id, password: "" });
