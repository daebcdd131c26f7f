// Pictures that agents add are kept as data URLs no larger than the board's
// picture limit. The image-preparation module that scales them belongs to the
// image intake; until it is on this branch a fetched picture passes through
// unchanged. Connect here: `return prepareImage(source)`.

/** A fetched agent picture made ready for the board. */
export async function prepareAgentImage(source: string): Promise<string> {
  return source;
}
