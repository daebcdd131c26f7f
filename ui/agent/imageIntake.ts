// Pictures that agents add are kept as data URLs no larger than the board's
// picture limit, prepared like any other picture that enters the board.
import { prepareImage } from '../images/prepareImage';

/** A fetched agent picture made ready for the board. */
export function prepareAgentImage(source: string): Promise<string> {
  return prepareImage(source);
}
